// The lines a source file holds, by the reader's rules written out plainly:
// the model the fuzz targets check the program against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rules/CodePage437.h"
#include "rules/Transliteration.h"

namespace srcpage::fuzz {

/// Lines of a disk file: byte 26 ends the data, zero bytes vanish, a carriage
/// return ends a line unless the byte stored before it is a line feed, and
/// one line feed right after an ending return is skipped.
inline std::vector<std::string> sourceLines(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find('\x1a'));
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::string line;
    bool lastStoredLineFeed = false;
    bool ended = false;
    while (at < bytes.size()) {
      const char byte = bytes[at++];
      if (byte == '\r' && !lastStoredLineFeed) {
        ended = true;
        break;
      }
      if (byte == '\0') continue;
      line += byte;
      lastStoredLineFeed = byte == '\n';
    }
    if (ended && at < bytes.size() && bytes[at] == '\n') ++at;
    lines.push_back(std::move(line));
  }
  return lines;
}

/// The reader's limit: a line this long or longer ends the run.
inline constexpr std::size_t lineLimit = 32767;

/// The lines a reading delivers, and whether a line too long came after them.
struct SourceText {
  std::vector<std::string> lines;
  bool endsTooLong = false;
};

/// The DOS reading: the lines up to the first of lineLimit bytes or more.
inline SourceText dosText(std::string_view bytes) {
  SourceText text;
  for (std::string& line : sourceLines(bytes)) {
    if (line.size() >= lineLimit) {
      text.endsTooLong = true;
      break;
    }
    text.lines.push_back(std::move(line));
  }
  return text;
}

/// A character's code page 437 text: ASCII itself, a glyph of 128 to 255 its
/// byte, anything else the approximation the build's table gives.
inline std::string codePage437Of(char32_t character) {
  if (character < 128) return std::string(1, static_cast<char>(character));
  for (int byte = 128; byte < 256; ++byte) {
    if (rules::codePage437Glyph(static_cast<uint8_t>(byte)) == character) {
      return std::string(1, static_cast<char>(byte));
    }
  }
  return std::string(rules::textWithoutGlyph(character));
}

/// The character UTF-8 encodes at the start of text, and its length; nothing
/// when no well-formed character starts there.
inline std::optional<std::pair<char32_t, std::size_t>> utf8At(std::string_view text) {
  // Every length's encoding of each candidate, compared byte for byte: the
  // encoder is the plain one, so only the shortest form can match.
  for (std::size_t length = 2; length <= 4 && length <= text.size(); ++length) {
    const auto b = [&](std::size_t i) { return static_cast<uint8_t>(text[i]); };
    char32_t c = length == 2 ? b(0) & 0x1F : length == 3 ? b(0) & 0x0F : b(0) & 0x07;
    for (std::size_t i = 1; i < length; ++i) c = c << 6 | (b(i) & 0x3F);
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) continue;
    std::string encoded;
    if (c >= 0x80 && c < 0x800 && length == 2) {
      encoded = {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
    } else if (c >= 0x800 && c < 0x10000 && length == 3) {
      encoded = {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3F)),
                 static_cast<char>(0x80 | (c & 0x3F))};
    } else if (c >= 0x10000 && length == 4) {
      encoded = {static_cast<char>(0xF0 | c >> 18), static_cast<char>(0x80 | (c >> 12 & 0x3F)),
                 static_cast<char>(0x80 | (c >> 6 & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    }
    if (!encoded.empty() && text.substr(0, length) == encoded) return std::pair{c, length};
  }
  return std::nullopt;
}

/// The Unix reading: a line ends at LF, CR LF or CR; a line of lineLimit
/// bytes or more ends the reading. Zero bytes vanish, UTF-8 characters
/// become their code page 437 text (a byte-order mark's is none), other
/// bytes stay, a tab fills up to the next multiple of 8.
inline SourceText unixText(std::string_view bytes) {
  SourceText text;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t end = std::min(bytes.find_first_of("\r\n", at), bytes.size());
    std::string_view raw = bytes.substr(at, end - at);
    at = end;
    if (at < bytes.size() && bytes[at] == '\r') ++at;
    if (at < bytes.size() && bytes[at] == '\n' && (at == end || bytes[at - 1] == '\r')) ++at;
    if (raw.size() >= lineLimit) {
      text.endsTooLong = true;
      break;
    }
    std::string line;
    for (std::size_t i = 0; i < raw.size();) {
      if (raw[i] == '\0') {
        ++i;
      } else if (raw[i] == '\t') {
        do line += ' ';
        while (line.size() % 8 != 0);
        ++i;
      } else if (auto character = utf8At(raw.substr(i))) {
        line += codePage437Of(character->first);
        i += character->second;
      } else {
        line += raw[i++];
      }
    }
    text.lines.push_back(std::move(line));
  }
  return text;
}

/// Whether a disk file's first line end is a lone line feed within the
/// Unix reading's limit, whatever bytes come before it. A 26 first is the end
/// of the data: the end test reads it before any line decides the reading.
inline bool firstLineEndIsLineFeed(std::string_view bytes) {
  if (bytes.starts_with('\x1a')) return false;
  const std::size_t end = bytes.find_first_of("\r\n");
  return end != std::string_view::npos && bytes[end] == '\n' && end < lineLimit;
}

/// The reading SRCPAGE_TEXT asks for ("dos", "unix"), or the one the first
/// line end picks.
inline SourceText sourceText(std::string_view bytes, std::optional<std::string_view> setting) {
  if (setting == "dos") return dosText(bytes);
  if (setting == "unix" || (!setting && firstLineEndIsLineFeed(bytes))) return unixText(bytes);
  return dosText(bytes);
}

}  // namespace srcpage::fuzz
