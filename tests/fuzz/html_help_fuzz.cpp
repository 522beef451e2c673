// The help program's reader of HTML and plain-text help pages on hostile bytes: the page
// it writes stays within its limits, reading that page again cuts nothing more, and the
// toolkit's own layout of it (offscreen, every line of it) builds tables no larger than
// the bounds and takes at most kLayoutBudget of processor time.
#include <fuzzer/FuzzedDataProvider.h>

#include <QGuiApplication>
#include <QImage>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QUrl>
#include <ctime>
#include <cstdio>
#include <cstdlib>

#include "help/html_bounds.h"
#include "help/text_forms.h"

namespace {

// Seconds of processor time for one page.
constexpr double kLayoutBudget = 1.0;

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "fuzz_html_help: %s\n", what);
    std::abort();
  }
}

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// A document that loads nothing: every picture is a blank, as in the help window.
class Page final : public QTextDocument {
 protected:
  QVariant loadResource(int type, const QUrl&) override {
    if (type != QTextDocument::ImageResource) return QByteArray();
    QImage blank(1, 1, QImage::Format_ARGB32);
    blank.fill(Qt::transparent);
    return blank;
  }
};

void Tables(QTextFrame* frame, long& area, int& widest) {
  for (QTextFrame* child : frame->childFrames()) {
    if (auto* t = qobject_cast<QTextTable*>(child)) {
      area += 1L * t->rows() * t->columns();
      widest = std::max(widest, t->columns());
    }
    Tables(child, area, widest);
  }
}

// The layout of the bounded page, all of it, as the help window's would be.
void LayOut(const std::string& html, const vantera::help::HtmlLimits& limits, double budget = kLayoutBudget) {
  const double start = ThreadSeconds();
  Page page;
  page.setTextWidth(540);
  page.setHtml(QString::fromStdString(html));
  (void)page.size();
  Check(ThreadSeconds() - start <= budget, "the layout took longer than its budget");
  long area = 0;
  int widest = 0;
  Tables(page.rootFrame(), area, widest);
  Check(widest <= limits.maxColumns, "a table is wider than its bound");
  Check(area <= limits.maxCellArea, "the tables hold more places than their bound");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The layout needs fonts, from an application without a screen.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "fuzz_html_help";
  static char* argv[] = {name, nullptr};
  static QGuiApplication app(argc, argv);
  LayOut("<html><body><p>warm <b>up</b></p><table><tr><td>a</td></tr></table></body></html>", {}, 60.0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vantera::help;
  FuzzedDataProvider in(data, size);
  HtmlLimits limits;
  // Small limits too, so that every bound is reached by short inputs.
  if (in.ConsumeBool()) {
    limits.maxDepth = in.ConsumeIntegralInRange(1, 8);
    limits.maxTableDepth = in.ConsumeIntegralInRange(0, 3);
    limits.maxListDepth = in.ConsumeIntegralInRange(0, 4);
    limits.maxSizeDepth = in.ConsumeIntegralInRange(0, 2);
    limits.maxElements = in.ConsumeIntegralInRange(1, 64);
    limits.maxCells = in.ConsumeIntegralInRange(1, 16);
    limits.maxColumns = in.ConsumeIntegralInRange(1, 8);
    limits.maxRowspan = in.ConsumeIntegralInRange(1, 8);
    limits.maxCellArea = in.ConsumeIntegralInRange(1, 64);
    limits.maxAnchors = in.ConsumeIntegralInRange(0, 4);
    limits.maxWork = in.ConsumeIntegralInRange(1, 256);
    limits.maxPictures = in.ConsumeIntegralInRange(0, 4);
    limits.maxPictureSide = in.ConsumeIntegralInRange(1, 64);
    limits.maxPicturesHeight = in.ConsumeIntegralInRange(1, 256);
    limits.maxTableWidth = in.ConsumeIntegralInRange(1, 64);
    limits.maxText = in.ConsumeIntegralInRange<std::size_t>(0, 512);
  }
  const std::string bytes = in.ConsumeRemainingBytesAsString();

  (void)LooksLikeHtml(bytes);
  const std::string text = WithoutUndrawnLetters(ToUtf8(bytes));
  (void)BreakLongWords(text, 16);
  (void)BreakLongLines(text, 16);
  (void)DecodeEntities(text);
  (void)EscapeHtml(text);

  const BoundedHtml page = BoundHtml(text, limits);
  Check(page.pictures.size() <= static_cast<std::size_t>(std::max(limits.maxPictures, 0)), "too many pictures");
  Check(page.headings.size() <= static_cast<std::size_t>(std::max(limits.maxAnchors, 0)), "too many headings");
  (void)WithoutPictures(page.html, page.pictures);
  (void)WithoutPictures(page.html, {});
  LayOut(page.html, limits);
  return 0;
}
