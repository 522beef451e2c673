#include "settings/profile.h"

// Placeholder: replaced by the full private-profile layer.
namespace vantera {

namespace ini {
std::optional<std::string> Lookup(std::string_view, std::string_view, std::string_view) {
  return std::nullopt;
}
std::string WithValue(std::string_view contents, std::string_view, std::string_view,
                      std::string_view) {
  return std::string(contents);
}
std::optional<long long> LeadingNumber(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  if (i >= text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
  long long n = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    if (n < 1000000000000LL) n = n * 10 + (text[i] - '0');
  return negative ? -n : n;
}
}  // namespace ini

std::string GetPrivateProfileString(const Files&, const std::string&, std::string_view,
                                    std::string_view, std::string_view defaultValue) {
  return std::string(defaultValue);
}
int GetPrivateProfileInt(const Files&, std::string_view, std::string_view, int defaultValue,
                         const std::string&) {
  return defaultValue;
}
bool WritePrivateProfileString(Files&, std::string_view, std::string_view, std::string_view,
                               const std::string&) {
  return false;
}

}  // namespace vantera
