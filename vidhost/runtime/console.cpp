#include "runtime/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "runtime/clock.h"
#include "runtime/file.h"
#include "runtime/logging.h"
#include "runtime/thread.h"

namespace TlxTl {

// ---- standard streams -----------------------------------------------------

uint32_t ConsoleStream::read(void* buffer, uint32_t n) { return readStdin(buffer, n); }
uint32_t ConsoleStream::write(const void* data, uint32_t n) { return writeStdout(data, n); }
void ConsoleStream::flush() {
  std::fflush(stdout);
  std::fflush(stderr);
}

namespace {
struct ConsoleWriters {
  ConsoleStream stream;
  TextBuffer out{4096};
  TextBuffer err{4096};
  ConsoleWriters() {
    out.setOutput(&stream);
    err.setOutput(&stream);
  }
};
ConsoleWriters& writers() {
  static ConsoleWriters* w = new ConsoleWriters();  // usable during exit
  return *w;
}

// Standard input; reports the requested count whatever was read.
class ConsoleInput : public InputStream {
 public:
  uint32_t read(void* buffer, uint32_t n) override {
    readStdin(buffer, n);
    return n;
  }
};
}  // namespace

TextBuffer& consoleOut() { return writers().out; }
TextBuffer& consoleErr() { return writers().err; }
InputStream& consoleIn() {
  static ConsoleInput in;
  return in;
}

uint32_t writeStdout(const void* data, uint32_t n) {
  return data && n ? static_cast<uint32_t>(std::fwrite(data, 1, n, stdout)) : 0;
}
uint32_t writeStdout(const char* text) {
  return text ? writeStdout(text, static_cast<uint32_t>(std::strlen(text))) : 0;
}
uint32_t writeStderr(const void* data, uint32_t n) {
  return data && n ? static_cast<uint32_t>(std::fwrite(data, 1, n, stderr)) : 0;
}
uint32_t writeStderr(const char* text) {
  return text ? writeStderr(text, static_cast<uint32_t>(std::strlen(text))) : 0;
}
uint32_t readStdin(void* buffer, uint32_t n) {
  return buffer && n ? static_cast<uint32_t>(std::fread(buffer, 1, n, stdin)) : 0;
}
uint32_t readStdinLine(char* buffer, uint32_t n) {
  uint32_t count = 0;
  while (count < n) {
    int c = std::fgetc(stdin);
    if (c == EOF || c == '\n') break;
    buffer[count++] = static_cast<char>(c);
  }
  return count;
}

// ---- keyboard -------------------------------------------------------------

ConsoleKeySource::ConsoleKeySource() : ConsoleKeySource(true) {}

ConsoleKeySource::ConsoleKeySource(bool raw) : raw_(raw) {
  if (!raw_) return;
  if (tcgetattr(STDIN_FILENO, &savedTermios_) == 0) {
    saved_ = true;
    struct termios t = savedTermios_;
    t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &t);
  }
  setvbuf(stdin, nullptr, _IONBF, 0);
  savedFlags_ = fcntl(STDIN_FILENO, F_GETFL, 0);
  if (savedFlags_ != -1) fcntl(STDIN_FILENO, F_SETFL, savedFlags_ | O_NONBLOCK);
}

ConsoleKeySource::~ConsoleKeySource() {
  if (!raw_) return;
  if (savedFlags_ != -1) fcntl(STDIN_FILENO, F_SETFL, savedFlags_ & ~O_NONBLOCK);
  if (saved_) tcsetattr(STDIN_FILENO, TCSANOW, &savedTermios_);
}

int ConsoleKeySource::getChar(uint8_t* out) {
  ssize_t r = ::read(STDIN_FILENO, out, 1);
  if (r == 1) return 1;
  if (r == 0) return -1;
  return 0;
}

int32_t readKey(ConsoleKeySource& keys) {
  auto next = [&keys](int32_t* out) {
    uint8_t b;
    for (;;) {
      int r = keys.getChar(&b);
      if (r == 1) {
        *out = b;
        return true;
      }
      if (r < 0) return false;
      sleepMs(5);
    }
  };
  int32_t c;
  if (!next(&c)) return kKeyEnd;
  if (c == 224) {
    int32_t d;
    return next(&d) ? 0xE000 + d : c;
  }
  if (c == 27) {
    int32_t d;
    if (!next(&d)) return c;
    if (d != 91) return 0x1B00 + d;
    int32_t e;
    return next(&e) ? 0x1B5B00 + e : 0x1B00 + d;
  }
  return c;
}

// ---- scripts --------------------------------------------------------------

Script::Script(const ByteString& n) : name(n), startUs(LinuxTimerPolicy::GetCurrentTimeInOwnUnits()) {}

Script::~Script() {
  for (Line* l = head_; l;) {
    Line* n = l->next;
    delete l;
    l = n;
  }
  for (Line* l = spare_; l;) {
    Line* n = l->next;
    delete l;
    l = n;
  }
}

void Script::queue(const ByteString& text) {
  Line* l = spare_;
  if (l) spare_ = l->next;
  else l = new Line();
  l->text = text;
  l->next = nullptr;
  if (tail_) tail_->next = l;
  else head_ = l;
  tail_ = l;
  ++count_;
}

bool Script::popLine(ByteString& out) {
  Line* l = head_;
  if (!l) return false;
  head_ = l->next;
  if (!head_) tail_ = nullptr;
  out = l->text;
  l->text = ByteString();
  l->next = spare_;
  spare_ = l;
  --count_;
  return true;
}

static void writeElapsed(int64_t startUs) {
  int64_t ms = (LinuxTimerPolicy::GetCurrentTimeInOwnUnits() - startUs) / 1000;
  consoleOut().appendDouble(static_cast<double>(ms) / 1000.0);
}

bool Script::nextLine(ByteString& out) {
  if (!repeating) {
    if (popLine(out)) return true;
    consoleOut().append("\n Script: ").append(name).append(" - finished, time taken: ");
    writeElapsed(startUs);
    consoleOut().append("s").append("\n");
    return false;
  }
  if (count_ == 0) return false;
  int32_t lines = count_;
  popLine(out);
  queue(out);
  if (static_cast<uint32_t>(remaining) % static_cast<uint32_t>(lines) == 0) {
    consoleOut().append("\n Script: ").append(name).append(" - repeats remaining: ");
    consoleOut().appendInt(remaining / lines).append("\n");
  }
  if (remaining == -1) return true;
  if (--remaining == 0) {
    repeating = false;
    consoleOut().append("\n Script ").append(name).append(" - finished all repeats, time taken: ");
    writeElapsed(startUs);
    consoleOut().append("s").append("\n");
    ByteString drop;
    while (popLine(drop)) {
    }
  }
  return true;
}

static void queueFiltered(Script* s, const ByteString& text, bool ignoreLastLine) {
  SpanList spans = text.split('\n');
  ByteStringList kept(16);
  for (int32_t i = 0; i < spans.count; ++i) {
    ByteString line = text.substring(spans.items[i].offset, spans.items[i].length).trimmed();
    if (line.empty() || line.c_str()[0] == '#') continue;
    kept.push(line);
  }
  int32_t n = kept.count();
  if (ignoreLastLine && n > 0) --n;
  for (int32_t i = 0; i < n; ++i) s->queue(kept[i]);
}

ScriptHandle loadScript(const char* path, bool ignoreLastLine) {
  File f;
  if (!f.openForReading(path)) {
    consoleErr().append("Error opening ").append(path ? path : "").append("\n");
    return ScriptHandle();
  }
  Script* s = new Script(ByteString(path));
  queueFiltered(s, readWholeFile(f), ignoreLastLine);
  return ScriptHandle(s);
}

ScriptHandle makeScript(const ByteStringList& lines) {
  Script* s = new Script(ByteString());
  for (int32_t i = 0; i < lines.count(); ++i) {
    ByteString line = lines[i].trimmed();
    if (line.empty() || line.c_str()[0] == '#') continue;
    s->queue(line);
  }
  return ScriptHandle(s);
}

// ---- Command --------------------------------------------------------------

bool Command::is(const char* word, int minArgs, const char* usage) {
  if (args.size() == 0) return false;
  if (!args[0].toLower().equals(ByteString(word).toLower().c_str())) return false;
  if (args.size() > minArgs) return true;
  consoleErr().append(usage ? usage : "").append("\n");
  return false;
}

static bool isIntArgText(const ByteString& s) {
  const char* p = s.c_str();
  size_t n = std::strlen(p);
  bool negative = n > 0 && p[0] == '-';
  if (n == 0 || (n > 9 && !negative) || (negative && n == 1)) return false;
  for (size_t i = negative ? 1 : 0; i < n; ++i)
    if (p[i] < '0' || p[i] > '9') return false;
  return true;
}

bool Command::hasIntArg() const {
  return cursor + 1 < args.size() && isIntArgText(args[cursor + 1]);
}

int32_t Command::nextIntArg() {
  ++cursor;
  if (cursor >= args.size()) return 0;
  const ByteString& a = args[cursor];
  NumberCursor c{a.c_str(), 0, static_cast<int32_t>(a.textLength())};
  return parseNumber(c, 0);
}

const ByteString* Command::option(const char* key) const {
  auto* n = options.find(ByteString(key).toLower());
  return n ? &n->value : nullptr;
}

// ---- Console --------------------------------------------------------------

void Console::init() {
  historyPath_ = ByteString("CommandHistory.txt");
  scriptCapacity_ = 64;
  scripts_ = new ScriptHandle[scriptCapacity_];
}

Console::Console(int argc, const char* const* argv) {
  init();
  const char* start = nullptr;
  if (argc > 1) start = argv[1];
  else if (File::exists("runMeByDefault.txt")) start = "runMeByDefault.txt";
  if (!start) return;
  if (start[0] == '-') {
    bool doOnly = std::strcmp(start, "-do") == 0;
    bool doThenQuit = std::strcmp(start, "-dothenquit") == 0;
    TextBuffer text(4096);
    if (!doOnly && !doThenQuit) text.append(start + 1).append(" ");
    for (int i = 2; i < argc; ++i) text.append(argv[i]).append(" ");
    ByteString collected = text.str();
    ByteStringList lines(2);
    lines.push(collected.trimmed());
    consoleOut().append("Executing single command '").append(collected).append("'");
    if (!doOnly) {
      lines.push(ByteString("q"));
      consoleOut().append(" then quitting");
    }
    consoleOut().append("\n");
    pushScript(makeScript(lines));
    return;
  }
  consoleOut().append("Reading script of commands from '").append(start).append("'").append("\n");
  if (File::exists(start)) pushScript(loadScript(start, false));
  else consoleErr().append("Script file '").append(start).append("' not found").append("\n");
}

Console::Console(const char* scriptPath) {
  init();
  pushScript(loadScript(scriptPath, false));
}

Console::Console(const ByteStringList& lines) {
  init();
  pushScript(makeScript(lines));
}

Console::~Console() { delete[] scripts_; }

void Console::setHistoryFile(const char* path) {
  historyPath_ = ByteString(path ? path : "CommandHistory.txt");
}

void Console::pushScript(const ScriptHandle& s) {
  if (scriptCount_ == scriptCapacity_) {
    ScriptHandle* bigger = new ScriptHandle[scriptCapacity_ * 2];
    for (int32_t i = 0; i < scriptCount_; ++i) bigger[i].assign(scripts_[i]);
    delete[] scripts_;
    scripts_ = bigger;
    scriptCapacity_ *= 2;
  }
  scripts_[scriptCount_++].assign(s);
}

ScriptHandle* Console::topScript() {
  for (int32_t i = scriptCount_ - 1; i >= 0; --i)
    if (scripts_[i].get()) return &scripts_[i];
  return nullptr;
}

void Console::loadHistory(ByteStringList& out) {
  out.clear();
  File f;
  if (!f.openForReading(historyPath_.c_str())) return;
  ByteString text = readWholeFile(f);
  const char* p = text.c_str();
  uint32_t n = text.textLength(), i = 0;
  while (i < n) {
    uint32_t start = i, len = 0;
    while (i < n && p[i] != '\n' && len < 4096) {
      ++i;
      ++len;
    }
    if (i < n && p[i] == '\n') ++i;
    ByteString line;
    line.assignBytes(p + start, len);
    line = line.trimmed();
    if (!line.empty()) out.push(line);
  }
}

void Console::recordHistory(ByteStringList& history, const ByteString& line) {
  int32_t n = history.count();
  int32_t look = n < 10 ? n : 10;
  int32_t found = -1;
  for (int32_t i = n - 1; i >= n - look; --i)
    if (std::strcmp(history[i].c_str(), line.c_str()) == 0) {
      found = i;
      break;
    }
  if (found >= 0) history.removeAt(found);
  history.push(line);
  File f;
  if (!f.open(historyPath_.c_str(), true)) return;
  int32_t first = history.count() > 100 ? history.count() - 100 : 0;
  for (int32_t i = first; i < history.count(); ++i) {
    f.write(history[i].c_str(), history[i].textLength());
    f.write("\n", 1);
  }
}

ByteString Console::readLine(ByteStringList& history) {
  char line[4096];
  uint32_t len = 0;
  if (input_) {
    for (;;) {
      uint8_t b;
      if (input_->read(&b, 1) != 1) {
        sleepMs(10);
        continue;
      }
      if (b == '\n' || b == '\r') break;
      if (len < 4095) line[len++] = static_cast<char>(b);
    }
    ByteString r;
    r.assignBytes(line, len);
    return r;
  }
  if (!keys_.get()) keys_.reset(new ConsoleKeySource());
  int32_t n = history.count();
  int32_t a = 0;
  auto erase = [&]() {
    while (len > 0) {
      consoleOut().append("\b \b");
      --len;
    }
  };
  auto show = [&](int32_t idx) {
    const ByteString& e = history[idx];
    uint32_t m = e.textLength() < 4095 ? e.textLength() : 4095;
    std::memcpy(line, e.c_str(), m);
    len = m;
    writeStdout(line, len);
  };
  for (;;) {
    int32_t k = readKey(*keys_.get());
    if (k == kKeyEnd || k == '\n' || k == '\r') break;
    if (k == 8 || k == 127) {
      if (len > 0) {
        consoleOut().append("\b \b");
        --len;
      }
    } else if ((k & 0xFF) == 27 && k > 255) {
      erase();
    } else if (k == 27) {
      erase();
    } else if (k == kKeyUp) {
      erase();
      if (a < n) {
        show(n - 1 - a);
        if (a + 1 != n) ++a;
      }
    } else if (k == kKeyDown) {
      erase();
      if (a >= 1) {
        if (a == 1) {
          a = 0;
        } else {
          show(n - a + 1);
          --a;
        }
      }
    } else if (k > 254) {
      // other special keys are ignored
    } else if (len < 4095) {
      char c = static_cast<char>(k);
      writeStdout(&c, 1);
      line[len++] = c;
    }
  }
  consoleOut().output()->flush();
  ByteString r;
  r.assignBytes(line, len);
  return r;
}

ByteString Console::readCommand() {
  while (scriptCount_ > 0) {
    ScriptHandle& top = scripts_[scriptCount_ - 1];
    Script* s = top.get();
    if (!s) {
      top.reset(nullptr);
      --scriptCount_;
      continue;
    }
    int32_t delay = s->delayMs.load();
    if (delay) sleepMs(delay);
    ByteString line;
    if (s->nextLine(line)) return line;
    top.reset(nullptr);
    --scriptCount_;
  }
  ByteStringList history(100);
  loadHistory(history);
  writeStdout("\nEnter command ('help' for list): ");
  std::fflush(stdout);
  ByteString line = readLine(history).trimmed();
  int32_t n = history.count();
  const char* t = line.c_str();
  size_t tl = std::strlen(t);
  if ((tl == 1 || tl == 2) && t[0] >= '0' && t[0] <= '9' && (tl == 1 || (t[1] >= '0' && t[1] <= '9'))) {
    int32_t k = tl == 1 ? t[0] - '0' : (t[0] - '0') * 10 + (t[1] - '0');
    if (k < n) {
      line = history[n - 1 - k];
      consoleOut().append("Running command from history: ").append(line).append("\n");
    }
  }
  if (!line.toLower().equals("history") && line.textLength() > 1) recordHistory(history, line);
  return line;
}

bool Console::parseLine(const ByteString& raw) {
  args_.setSize(0);
  options_.clear();
  optionKeys_.clear();
  ByteString line = raw.withForwardSlashes();
  SpanList pieces = line.split(' ');
  ByteStringList found(8);
  ByteString pending;
  for (int32_t i = 0; i < pieces.count; ++i) {
    bool last = i == pieces.count - 1;
    ByteString piece = line.substring(pieces.items[i].offset, pieces.items[i].length).trimmed();
    if (piece.empty()) {
      if (last && !pending.empty()) {
        // the line ended inside a quoted text
      } else {
        continue;
      }
    }
    if (pending.empty() && piece.c_str()[0] == '#') break;
    ByteString s = pending.empty() ? piece : (piece.empty() ? pending : pending + ByteString(" ") + piece);
    pending = ByteString();
    const char* st = s.c_str();
    size_t sl = std::strlen(st);
    if (!std::strchr(st, '"')) {
      found.push(s);
    } else if (std::strcmp(st, "\"\"") == 0) {
      found.push(ByteString());
    } else if (st[sl - 1] == '"' || last) {
      TextBuffer unq(sl + 1);
      for (size_t j = 0; j < sl; ++j)
        if (st[j] != '"') unq.appendChar(st[j]);
      ByteString u = unq.str();
      if (!u.empty()) found.push(u);
    } else {
      pending = s;
    }
  }
  for (int32_t i = 0; i < found.count(); ++i) {
    const ByteString& a = found[i];
    const char* eq = std::strchr(a.c_str(), '=');
    if (!eq) {
      args_.append(a);
      continue;
    }
    int32_t at = static_cast<int32_t>(eq - a.c_str());
    ByteString key = a.substring(0, at).trimmed();
    ByteString value = a.substring(at + 1, INT32_MAX).trimmed();
    if (!key.empty() && !value.empty()) {
      options_.insertOrGet(key.toLower())->value = value;
      optionKeys_.insertOrGet(key.toLower())->value = key;
    } else {
      consoleErr().append("Invalid parameter '").append(a).append("'").append("\n");
    }
  }
  return args_.size() > 0;
}

bool Console::runBuiltIn(Command& c) {
  if (c.is("run", 0)) {
    if (c.cursor + 1 < c.args.size()) {
      ++c.cursor;
      const char* path = c.args[c.cursor].c_str();
      consoleOut().append("\nRunning script: ").append(path).append("\n");
      bool ignore = false;
      const ByteString* opt = c.option("ignoreLastLine");
      if (opt && !parseBool(opt->c_str(), &ignore)) {
        consoleErr().append("\nExpected boolean for option ").append("ignoreLastLine").append("\n");
        ignore = false;
      }
      pushScript(loadScript(path, ignore));
    }
    return true;
  }
  if (c.is("globalpause", 1)) {
    ScriptHandle* top = topScript();
    if (c.hasIntArg() && top) top->get()->delayMs = c.nextIntArg();
    return true;
  }
  if (c.is("echoCommandsToConsole", 0)) {
    bool b;
    if (c.cursor + 1 < c.args.size() && parseBool(c.args[c.cursor + 1].c_str(), &b)) {
      ++c.cursor;
      echo_ = b;
    } else {
      echo_ = true;
    }
    return true;
  }
  if (c.is("history", 0)) {
    int32_t k = c.hasIntArg() ? c.nextIntArg() : 10;
    ByteStringList history(100);
    loadHistory(history);
    consoleOut().append("Command History:\n");
    int32_t n = history.count();
    for (int32_t i = 0; i < k && i < n; ++i)
      consoleOut().appendInt(i).append(". ").append(history[n - 1 - i]).append("\n");
    return true;
  }
  if (c.is("repeat", 0)) {
    int32_t times = c.hasIntArg() ? c.nextIntArg() : -1;
    ScriptHandle* running = topScript();
    Script* s = new Script(running ? running->get()->name : ByteString());
    for (;;) {
      ByteString line = readCommand();
      if (line.equals("endrepeat")) break;
      s->queue(line);
    }
    if (times == 0) {  // zero rounds: the block is skipped
      delete s;
      return true;
    }
    s->remaining = times < 0 || s->lineCount() == 0 ? -1 : times * s->lineCount();
    s->repeating = true;
    pushScript(ScriptHandle(s));
    return true;
  }
  return false;
}

Command Console::getNextCommand() {
  for (;;) {
    ByteString line = readCommand();
    TLX_LOG_INFO("Executing command: '%s'", line.c_str());
    if (echo_) consoleOut().append("\n[").append(line).append("]");
    bool any = parseLine(line);
    Command c(line, args_, options_, optionKeys_);
    if (!any || !runBuiltIn(c)) {
      c.cursor = 0;
      return c;
    }
  }
}

}  // namespace TlxTl
