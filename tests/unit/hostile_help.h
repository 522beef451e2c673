// Help files made to cost a text layout as much as their size allows: spans that push
// cells ever further right, tables in tables, pictures by the hundred thousand,
// keywords by the half million, long lists, megabytes in one table cell, one paragraph
// or one line. Each is at most 16 MB; a page names "pic.png" and "p0.png" to "p63.png",
// which the test puts beside it (a picture of kHostilePictureSide pixels square).
// Every HTML page starts with a heading in kHostileMarkColour, so that a test can see
// the page itself painted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantera::testing {

struct HostileHelp {
  const char* what;
  std::string bytes;
};

inline constexpr std::uint32_t kHostileMarkColour = 0xff00ff;
inline constexpr int kHostilePictureSide = 2048;

inline std::vector<HostileHelp> HostileHelpFiles() {
  auto repeat = [](const std::string& s, std::size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
  };
  const std::string head =
      "<html><head><title>Hostile</title></head><body><h1><font color=\"#ff00ff\">MMMMMMMM</font></h1>";
  // Each row's cells sit right of the ones the rows above still hold.
  const std::string spans = "<tr><td colspan=65535 rowspan=65535>x<td colspan=65535 rowspan=65535>y";
  std::string soup;
  std::uint32_t seed = 1;
  auto next = [&](std::uint32_t below) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % below;
  };
  while (soup.size() < (2u << 20)) {
    switch (next(10)) {
      case 0: soup += "<table border=1>"; break;
      case 1: soup += "</table>"; break;
      case 2: case 3: soup += "<tr>"; break;
      case 4: case 5: case 6: case 7:
        soup += "<td colspan=" + std::to_string(1 + next(70)) + " rowspan=" + std::to_string(1 + next(70)) + ">t";
        break;
      default: soup += "words here "; break;
    }
  }
  std::string pictures;
  for (int i = 0; i < 64; ++i) pictures += "<img src=p" + std::to_string(i) + ".png>";
  std::string keywords = "<html><head><title>Hostile</title>";
  for (int m = 0; m < 500; ++m) {
    keywords += "<meta name=keywords content=\"";
    for (int k = 0; k < 1000; ++k) keywords += "w" + std::to_string(m) + "_" + std::to_string(k) + ",";
    keywords += "\">";
  }
  keywords += "</head><body><h1><font color=\"#ff00ff\">MMMMMMMM</font></h1>";
  for (int h = 0; h < 100000; ++h) keywords += "<h2>k" + std::to_string(h) + "</h2>";
  const std::string words = "lorem ipsum dolor sit amet ";
  return {
      {"3.9 KB of cells with huge column and row spans", head + "<table>" + repeat(spans, 3900 / spans.size())},
      {"152 KB of such cells", head + "<table>" + repeat(spans, 152000 / spans.size())},
      {"tables in tables with wide rows",
       head + repeat("<table><tr><td><table><tr><td><table>" +
                         repeat("<tr><td colspan=60 rowspan=60>w" + repeat("<td>q", 4), 2) + "</table></table></table>",
                     2000)},
      {"2 MB of table markup at random", head + soup},
      {"200,000 pictures", head + "<p>" + repeat("<img src=pic.png width=2048 height=2048>", 200000)},
      {"64 large pictures", head + "<p>" + pictures},
      {"500,000 keywords and 100,000 headings", keywords},
      {"20,000 list items in lists", head + repeat("<ul><li>item<li>item<ol><li>x", 5000)},
      {"4 MB in one table cell", head + "<table><tr><td>" + repeat(words, (4u << 20) / words.size())},
      {"16 MB in one paragraph", head + "<p>" + repeat(words, (16u << 20) / words.size() - 8)},
      {"a million lines of preformatted text", head + "<pre>" + repeat("line\n", 1000000)},
      {"16 MB of plain text in one line", repeat(words, (16u << 20) / words.size() - 1)},
  };
}

}  // namespace vantera::testing
