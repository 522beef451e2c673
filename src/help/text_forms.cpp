/*
 * Turns raw bytes into clean UTF-8 and reworks UTF-8 text so that long or undrawable runs cost the
 * layout less. Conversion checks the whole input first and falls back to code page 1252 for all of
 * it if one sequence is bad. The breaking and replacing functions work on bytes and keep no state
 * between calls; they rely on valid UTF-8 to find character starts.
 */
#include "help/text_forms.h"

namespace vantera::help {

namespace {

bool ValidUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    int more = 0;
    char32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      more = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      more = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      more = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // The last byte of the sequence must lie inside the input, so a character cut off at the end
    // makes the text invalid.
    if (i + static_cast<std::size_t>(more) >= s.size()) return false;
    for (int k = 1; k <= more; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = cp << 6 | (d & 0x3F);
    }
    static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms, surrogates and values past Unicode's end: C0 80 decodes to 0, below
    // the 0x80 that two bytes must reach.
    if (cp < kLeast[more] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return false;
    i += static_cast<std::size_t>(more) + 1;
  }
  return true;
}

// Code page 1252's characters 0x80 to 0x9F; 0: undefined there.
constexpr char16_t kHigh[32] = {0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
                                0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

}  // namespace

// The code point is not checked, so callers pass a valid one. 0x20AC takes the three-byte branch
// and gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | cp >> 6));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | cp >> 12));
    out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | cp >> 18));
    out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  if (ValidUtf8(bytes)) {
    for (char c : bytes)
      if (c != '\0') out.push_back(c);
    return out;
  }
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == 0) continue;
    // Bytes from 0xA0 up equal their code points; only 0x80 to 0x9F need the table. 0x80 becomes
    // U+20AC, and the undefined 0x81 becomes U+FFFD.
    if (c >= 0x80 && c < 0xA0) AppendUtf8(out, kHigh[c - 0x80] ? kHigh[c - 0x80] : U'\uFFFD');
    else AppendUtf8(out, c);
  }
  return out;
}

std::string BreakLongWords(std::string_view utf8, std::size_t longest) {
  std::string out;
  // Each break adds three bytes. `longest` must not be 0, as it divides here.
  out.reserve(utf8.size() + utf8.size() / longest * 3);
  std::size_t run = 0;
  for (char ch : utf8) {
    const auto c = static_cast<unsigned char>(ch);
    const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
    if (blank) {
      // Continuation bytes never start a break, so a run may pass `longest` by up to three bytes
      // rather than split a character.
      run = 0;
    } else if (run >= longest && (c & 0xC0) != 0x80) {
      out += "\xE2\x80\x8B";
      run = 0;
    }
    out.push_back(ch);
    if (!blank) ++run;
  }
  return out;
}

std::string BreakLongLines(std::string_view utf8, std::size_t longest) {
  std::string out;
  out.reserve(utf8.size() + utf8.size() / longest * 3);
  std::size_t line = 0;
  for (char ch : utf8) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\n') {
      line = 0;
      out.push_back(ch);
      continue;
    }
    const bool blank = c == ' ' || c == '\t' || c == '\r';
    // With 4096, a blank after 4096 or more bytes is replaced by the separator; without one, the
    // break comes at 8192 and the next character is kept.
    if ((blank && line >= longest) || (line >= 2 * longest && (c & 0xC0) != 0x80)) {
      out += "\xE2\x80\xA9";
      line = 0;
      if (blank) continue;
    }
    out.push_back(ch);
    ++line;
  }
  return out;
}

std::string WithoutUndrawnLetters(std::string utf8) {
  // U+0780-U+07BF are the two bytes 0xDE 0x80-0xBF.
  if (utf8.find('\xDE') == std::string::npos) return utf8;
  std::string out;
  out.reserve(utf8.size() + utf8.size() / 2);
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    // 0xDE can only be a lead byte in UTF-8, so this never matches inside another character.
    if (utf8[i] == '\xDE' && i + 1 < utf8.size() && (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out += utf8[i];
    }
  }
  return out;
}

}  // namespace vantera::help
