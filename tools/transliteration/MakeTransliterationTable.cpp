// Writes the approximations table of rules/Transliteration.cpp: for every
// character without a code page 437 glyph, the text that the C library's
// iconv transliteration (UTF-8 to IBM437//TRANSLIT) gives for it under the
// C.UTF-8 locale, whatever locale the build runs under. Characters it gives
// '?' or nothing printable for are left out (they print as '?').
// Usage: MakeTransliterationTable OUTPUT.cpp
#include <iconv.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "rules/CodePage437.h"
#include "rules/Transliteration.h"
#include "rules/TransliterationTable.h"

namespace {

using srcpage::rules::codePage437Glyph;
using srcpage::rules::longestTextWithoutGlyph;
using srcpage::rules::detail::textBits;

// Assumes a valid code point and does not check for surrogates, which main skips before calling.
// U+00A9 takes the two-byte branch: 0xA9 >> 6 is 2, giving 0xC2, and the low six bits 0x29 give
// 0xA9.
std::string utf8Of(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | c >> 6);
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | c >> 12);
    s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | c >> 18);
    s += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

// What the C library makes of one character; nothing when it fails.
std::optional<std::string> transliterated(iconv_t converter, char32_t c) {
  std::string in = utf8Of(c);
  char out[64];
  char* inAt = in.data();
  std::size_t inLeft = in.size();
  char* outAt = out;
  std::size_t outLeft = sizeof out;
  // Puts the shared converter back in its initial state, so a character that failed midway cannot
  // affect the next one.
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  // The second call passes no input and flushes whatever the converter still holds. Both calls
  // advance outAt, so it ends just past the last byte written. A result that overflows the 64
  // bytes counts as a failure too.
  if (iconv(converter, &inAt, &inLeft, &outAt, &outLeft) == static_cast<std::size_t>(-1) ||
      iconv(converter, nullptr, nullptr, &outAt, &outLeft) == static_cast<std::size_t>(-1)) {
    return std::nullopt;
  }
  return std::string(out, outAt);
}

// Rejects ASCII control bytes only. Bytes from 128 up pass, because the text is in code page 437,
// where they are glyphs.
bool printable(const std::string& text) {
  for (char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte < 32 || byte == 127) return false;
  }
  return true;
}

// Builds a C++ string literal. Escapes always have three octal digits, so a digit that follows
// cannot be read as part of one: a quote before 1 becomes \0421. Escaping the question mark keeps
// trigraphs from forming.
std::string literal(const std::string& text) {
  std::string s = "\"";
  for (char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte >= 32 && byte < 127 && c != '"' && c != '\\' && c != '?') {
      s += c;
    } else {
      char octal[8];
      std::snprintf(octal, sizeof octal, "\\%03o", byte);
      s += octal;
    }
  }
  return s + "\"";
}

int fail(const char* why) {
  std::fprintf(stderr, "MakeTransliterationTable: %s\n", why);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return fail("usage: MakeTransliterationTable OUTPUT.cpp");
  // Only the fixed locale and the C library's own files: nothing of the
  // build's environment may change the table.
  unsetenv("LOCPATH");
  unsetenv("GCONV_PATH");
  if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) return fail("no C.UTF-8 locale");
  const iconv_t converter = iconv_open("IBM437//TRANSLIT", "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) return fail("no IBM437 conversion in iconv");

  // Indexed by code point up to 0x10FFFF. Marking only bytes 128 to 255 is enough, as the loop
  // below starts at 0x80.
  std::vector<bool> glyph(0x110000);
  for (int byte = 128; byte < 256; ++byte)
    glyph[codePage437Glyph(static_cast<uint8_t>(byte))] = true;
  std::vector<std::pair<char32_t, std::string>> approximations;
  for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
    // Surrogates have no valid UTF-8 form, so they never reach the converter.
    if ((c >= 0xD800 && c <= 0xDFFF) || glyph[c]) continue;
    const std::optional<std::string> text = transliterated(converter, c);
    if (!text || *text == "?" || !printable(*text)) continue;
    approximations.emplace_back(c, *text);
  }
  // A C library without the usual transliterations would leave every
  // character a '?': better no build than a silently poorer program.
  const bool usual = transliterated(converter, U'\u00A9') == "(C)";
  iconv_close(converter);
  if (!usual) return fail("the C library's transliteration under C.UTF-8 turns no U+00A9 into (C)");

  // Equal texts share one number. The numbers are given in a second pass, in the map's sorted
  // order, so each is also the text's index in texts.
  std::map<std::string, uint32_t> numbers;
  for (const auto& [c, text] : approximations) numbers.emplace(text, 0);
  if (numbers.size() >= (std::size_t{1} << textBits)) return fail("too many distinct texts");
  std::vector<std::string> texts;
  for (auto& [text, number] : numbers) {
    number = static_cast<uint32_t>(texts.size());
    texts.push_back(text);
    if (text.size() > longestTextWithoutGlyph)
      return fail("an approximation too long for its room");
  }
  // The last value in starts is this total, and starts holds uint16_t.
  std::size_t textBytes = 0;
  for (const std::string& text : texts) textBytes += text.size();
  if (textBytes > UINT16_MAX) return fail("the texts take too many bytes");

  // Opened only after every check on the data, so a failed check leaves an existing output file
  // untouched.
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << "// Made by tools/transliteration/MakeTransliterationTable.cpp from the C library's\n"
         "// transliteration under C.UTF-8; not to be edited.\n"
         "#include <cstdint>\n\n"
         "#include \"rules/TransliterationTable.h\"\n\n"
         "namespace srcpage::rules::detail {\n\nnamespace {\n\n"
      << "constexpr uint32_t entries[" << approximations.size() << "] = {\n";
  char hex[16];
  for (std::size_t i = 0; i < approximations.size(); ++i) {
    const auto& [c, text] = approximations[i];
    // The code point sits above the low textBits bits, which hold the text number. Entries
    // therefore ascend by code point, as the loop that collected them did. A code point needs 21
    // bits, so textBits can be at most 11.
    std::snprintf(hex, sizeof hex, "0x%08X,", static_cast<unsigned>(c) << textBits | numbers[text]);
    out << (i % 8 == 0 ? "    " : " ") << hex << (i % 8 == 7 ? "\n" : "");
  }
  out << (approximations.size() % 8 == 0 ? "" : "\n") << "};\n\n"
      << "constexpr uint16_t starts[" << texts.size() + 1 << "] = {\n";
  std::size_t start = 0;
  // Writes one more offset than there are texts, so text k runs from starts[k] to starts[k + 1]
  // and needs no terminator. Texts of 3 and 2 bytes give 0, 3, 5.
  for (std::size_t k = 0; k <= texts.size(); ++k) {
    out << (k % 12 == 0 ? "    " : " ") << start << ",";
    if (k % 12 == 11 || k == texts.size()) out << "\n";
    if (k < texts.size()) start += texts[k].size();
  }
  out << "};\n\nconstexpr char texts[] =\n";
  for (std::size_t k = 0; k < texts.size(); ++k) out << "    " << literal(texts[k]) << "\n";
  // The compiler joins the adjacent literals into one array; the closing empty literal keeps the
  // declaration valid even with no texts.
  out << "    \"\";\n\n}  // namespace\n\n"
      << "constinit const TransliterationTable transliterationTable{entries, starts, texts};\n\n"
      << "}  // namespace srcpage::rules::detail\n";
  // Closing first flushes the buffer, so the check below catches late write errors as well as a
  // failed open.
  out.close();
  if (!out) return fail("cannot write the table");
  return 0;
}
