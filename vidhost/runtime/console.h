// Interactive command console: command lines from the keyboard (raw mode,
// line editing, persistent history) or from scripts, split into positional
// arguments and key=value options; built-in commands run here, all others
// go to the hosting program.
#pragma once

#include <termios.h>

#include <atomic>
#include <cstdint>

#include "runtime/byte_string.h"
#include "runtime/shared_pointer.h"
#include "runtime/stream.h"

namespace TlxTl {

// ConsoleStream: reads standard input, writes standard output; not seekable.
class ConsoleStream : public IOStream {
 public:
  uint32_t read(void* buffer, uint32_t n) override;
  uint32_t write(const void* data, uint32_t n) override;
  void flush() override;
};

// The two console writers (both on standard output) and the input stream.
TextBuffer& consoleOut();
TextBuffer& consoleErr();
InputStream& consoleIn();

uint32_t writeStdout(const void* data, uint32_t n);
uint32_t writeStdout(const char* text);
uint32_t writeStderr(const void* data, uint32_t n);
uint32_t writeStderr(const char* text);
uint32_t readStdin(void* buffer, uint32_t n);
// Reads up to a newline (not stored), the end of input or n bytes.
uint32_t readStdinLine(char* buffer, uint32_t n);

// ConsoleKeySource: the keyboard in raw, non-blocking mode; the terminal is
// restored on destruction. getChar: 1 a byte, 0 none available, -1 end of input.
class ConsoleKeySource {
 public:
  ConsoleKeySource();
  virtual ~ConsoleKeySource();
  ConsoleKeySource(const ConsoleKeySource&) = delete;
  ConsoleKeySource& operator=(const ConsoleKeySource&) = delete;
  virtual int getChar(uint8_t* out);

 protected:
  explicit ConsoleKeySource(bool raw);

 private:
  bool saved_ = false;
  bool raw_ = false;
  int savedFlags_ = 0;
  struct termios savedTermios_;
};

enum : int32_t {
  kKeyUp = 0x1B5B41,
  kKeyDown = 0x1B5B42,
  kKeyEnd = -1,  // end of input
};
// One key code: bytes, 0xE000 + c, 0x1B00 + c, 0x1B5B00 + c; polls every 5 ms.
int32_t readKey(ConsoleKeySource& keys);

// Script: queued command lines, optionally repeating.
class Script {
 public:
  explicit Script(const ByteString& name);
  ~Script();
  // The next line; false when finished (writes the finish line).
  bool nextLine(ByteString& out);
  void queue(const ByteString& line);
  int32_t lineCount() const { return count_; }

  ByteString name;
  int64_t startUs;
  std::atomic<int32_t> delayMs{0};
  int32_t remaining = -1;
  bool repeating = false;

 private:
  struct Line {
    ByteString text;
    Line* next = nullptr;
  };
  bool popLine(ByteString& out);
  Line* head_ = nullptr;
  Line* tail_ = nullptr;
  Line* spare_ = nullptr;
  int32_t count_ = 0;
};

using ScriptHandle = SharedPointer<Script>;

// Reads a script file: trimmed lines, no empty or "#" lines; an empty handle
// (and "Error opening ...") when the file cannot be read.
ScriptHandle loadScript(const char* path, bool ignoreLastLine);
ScriptHandle makeScript(const ByteStringList& lines);

// Command: one command for the host, referring to the console's parsed
// arguments (valid until the next getNextCommand).
class Command {
 public:
  Command(const ByteString& line, ByteStringArray& args, StringMap& options,
          StringMap& optionKeys)
      : line(line), cursor(0), args(args), options(options), optionKeys(optionKeys) {}
  // The command word is `word` (any case) and more than minArgs arguments
  // exist (the word counts); too few arguments print usage.
  bool is(const char* word, int minArgs = 0, const char* usage = "Not enough parameters");
  bool hasIntArg() const;
  int32_t nextIntArg();
  // The positional argument i ("" when absent).
  const char* arg(int32_t i) const { return i < args.size() ? args[i].c_str() : ""; }
  int32_t argCount() const { return args.size(); }
  // The option value of key (any case), or null.
  const ByteString* option(const char* key) const;

  ByteString line;
  int32_t cursor;
  ByteStringArray& args;
  StringMap& options;
  StringMap& optionKeys;
};

// Console: one per hosting program, used from one thread.
class Console {
 public:
  Console(int argc, const char* const* argv);
  explicit Console(const char* scriptPath);
  explicit Console(const ByteStringList& lines);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  void setHistoryFile(const char* path);
  // Reads lines from input (not owned) instead of the keyboard.
  void setInput(InputStream* input) { input_ = input; }
  // Replaces the keyboard (tests feed keys through a subclass).
  void setKeySource(ConsoleKeySource* keys) { keys_.reset(keys); }
  // The next command that is not a built-in.
  Command getNextCommand();
  ByteString readCommand();
  void pushScript(const ScriptHandle& s);
  bool echo() const { return echo_; }

 private:
  void init();
  void loadHistory(ByteStringList& out);
  void recordHistory(ByteStringList& history, const ByteString& line);
  ByteString readLine(ByteStringList& history);
  bool parseLine(const ByteString& line);
  bool runBuiltIn(Command& c);
  ScriptHandle* topScript();

  InputStream* input_ = nullptr;
  SharedPointer<ConsoleKeySource> keys_;
  ScriptHandle* scripts_ = nullptr;
  int32_t scriptCount_ = 0;
  int32_t scriptCapacity_ = 0;
  ByteStringArray args_;
  StringMap options_;
  StringMap optionKeys_;
  bool echo_ = false;
  ByteString historyPath_;
};

}  // namespace TlxTl
