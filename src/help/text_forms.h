// Text encodings of help files: UTF-8 checked, Windows Latin-1 converted.
#pragma once

#include <string>
#include <string_view>

namespace vantera::help {

// Appends one code point as UTF-8.
void AppendUtf8(std::string& out, char32_t cp);

// The bytes as UTF-8: as they are when they are valid UTF-8, else read as Windows
// Latin-1 (code page 1252) and converted. NUL bytes are dropped.
std::string ToUtf8(std::string_view bytes);

// Words longer than `longest` bytes get a break opportunity (a zero-width space) every
// `longest` bytes, between characters: a line layout's cost grows with the length of its
// words.
std::string BreakLongWords(std::string_view utf8, std::size_t longest = 256);

// Lines longer than `longest` bytes split into paragraphs (at a blank past `longest`, or
// between characters past twice that): a text layout lays out a whole paragraph before
// any of it shows. The break is a paragraph separator (U+2029), which the layout shows
// as a new line and a copy gives as one.
std::string BreakLongLines(std::string_view utf8, std::size_t longest = 4096);

// The text with the letters the help window cannot draw replaced by U+FFFD, which it
// draws at once. Thaana (U+0780-U+07BF): the toolkit accepts none of the installed fonts
// for it, tries every font on the system (6-8 s with a few thousand fonts) once for each
// look of the text that holds such a letter, and then draws a box.
std::string WithoutUndrawnLetters(std::string utf8);

}  // namespace vantera::help
