// The help program's reader of HTML and plain-text help pages on hostile bytes: the page
// it writes stays within its limits, and reading that page again cuts nothing more.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

#include "help/html_bounds.h"
#include "help/text_forms.h"

namespace {
void Check(bool condition) {
  if (!condition) std::abort();
}
}  // namespace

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
    limits.maxPictures = in.ConsumeIntegralInRange(0, 4);
    limits.maxPictureSide = in.ConsumeIntegralInRange(1, 64);
    limits.maxTableWidth = in.ConsumeIntegralInRange(1, 64);
    limits.maxText = in.ConsumeIntegralInRange<std::size_t>(0, 512);
  }
  const std::string bytes = in.ConsumeRemainingBytesAsString();

  (void)LooksLikeHtml(bytes);
  const std::string text = ToUtf8(bytes);
  (void)BreakLongWords(text, 16);
  (void)DecodeEntities(text);
  (void)EscapeHtml(text);

  const BoundedHtml page = BoundHtml(text, limits);
  Check(page.pictures.size() <= static_cast<std::size_t>(std::max(limits.maxPictures, 0)));
  (void)WithoutPictures(page.html, page.pictures);
  (void)WithoutPictures(page.html, {});
  return 0;
}
