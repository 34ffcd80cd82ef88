// Encrypted files made by qpdf from a small plain document with strings,
// a long content stream and a metadata stream, with qpdf's own decrypted
// copy. Each run gets its own temporary folder, removed afterwards.
#pragma once

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "docview/engine/store/store_fixture.h"
#include "tests/docview/engine/store/io_support.h"

namespace sectest {

inline std::string runCommand(const std::string& command, int* status = nullptr) {
  storetest::CommandResult r = storetest::runCommand(command);
  if (status) *status = r.status;
  return r.out;
}

// An object as printed, with every string written as hex: qpdf chooses
// literal or hex form for each string by its own rule (random /ID bytes
// come out either way), so two printings compare by the strings' bytes.
inline std::string hexStrings(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  auto put = [](std::string& out, unsigned char c) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  };
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '<' && i + 1 < text.size() && text[i + 1] != '<') {
      out += '<';
      std::string digits;
      for (++i; i < text.size() && text[i] != '>'; ++i)
        if (std::isxdigit(static_cast<unsigned char>(text[i])))
          digits += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
      if (digits.size() % 2) digits += '0';
      out += digits + '>';
      ++i;
    } else if (c == '<') {
      out += "<<";
      i += 2;
    } else if (c == '(') {
      out += '<';
      int depth = 1;
      for (++i; i < text.size() && depth > 0; ++i) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        if (b == '\\' && i + 1 < text.size()) {
          const char e = text[++i];
          if (e >= '0' && e <= '7') {
            int v = 0;
            for (int k = 0; k < 3 && i < text.size() && text[i] >= '0' && text[i] <= '7'; ++k, ++i)
              v = v * 8 + (text[i] - '0');
            --i;
            put(out, static_cast<unsigned char>(v));
            continue;
          }
          if (e == '\r' || e == '\n') {  // line continuation
            if (e == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            continue;
          }
          const char* from = "nrtbf";
          const char* to = "\n\r\t\b\f";
          const char* at = e ? std::strchr(from, e) : nullptr;
          put(out, static_cast<unsigned char>(at ? to[at - from] : e));
          continue;
        }
        if (b == '(') ++depth;
        if (b == ')' && --depth == 0) break;
        put(out, b);
      }
      out += '>';
      ++i;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

// Known plain values of the fixture.
inline std::string fixtureContent() {
  std::string s;
  for (int i = 0; i < 300; ++i)
    s += "BT /F1 12 Tf 10 " + std::to_string(i) + " Td (Line " + std::to_string(i) + ") Tj ET\n";
  return s;  // well above one 4096-byte block
}
inline std::string fixtureMetadata() {
  return "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'/>"
         "<?xpacket end='w'?>";
}
inline const char* fixtureTitle() { return "Quarterly (draft) \\\\ report"; }

inline std::string plainFixture() {
  std::string content = fixtureContent(), meta = fixtureMetadata();
  storetest::PdfBuilder b;
  b.objects = {
      "<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R /Lang (en-GB) >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Metadata /Subtype /XML /Length " + std::to_string(meta.size()) +
          " >>\nstream\n" + meta + "\nendstream",
      std::string("<< /Title (") + fixtureTitle() + ") /Author <feff00410042> >>",
  };
  b.trailerExtra = " /Info 6 0 R";
  return b.build();
}

// A fresh temporary folder; removed with its files by the destructor.
class TempFolder {
 public:
  TempFolder() {
    char pattern[] = "/tmp/decrypttestXXXXXX";
    const char* d = mkdtemp(pattern);
    path_ = d ? d : "";
  }
  ~TempFolder() {
    if (!path_.empty()) runCommand("rm -rf '" + path_ + "'");
  }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct QpdfPair {
  std::string encrypted;  // bytes of the encrypted file
  std::string decrypted;  // qpdf --decrypt of it
  std::string shown;      // qpdf --show-encryption with the user password
};

// Encrypts the plain fixture with user password user, owner "owner",
// qpdf's encryption options and its general options.
inline QpdfPair qpdfEncryptFixture(const std::string& options, const std::string& general = "",
                                   const std::string& user = "user") {
  TempFolder dir;
  std::string plain = dir.file("plain.pdf"), enc = dir.file("enc.pdf"), dec = dir.file("dec.pdf");
  storetest::writeFile(plain, plainFixture());
  runCommand("qpdf --allow-weak-crypto " + general + " --encrypt '" + user + "' owner " + options +
             " -- " + plain +
             " " + enc + " 2>/dev/null");
  runCommand("qpdf --decrypt --password='" + user + "' " + enc + " " + dec + " 2>/dev/null");
  QpdfPair p;
  p.encrypted = storetest::readFile(enc);
  p.decrypted = storetest::readFile(dec);
  p.shown = runCommand("qpdf --show-encryption --password='" + user + "' " + enc + " 2>/dev/null");
  return p;
}

}  // namespace sectest
