// libFuzzer target: any report data answer parses within its limits, and the category paths of
// whatever it names end (cycles included).
#include "report/ReportData.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto d = hv::report::ParseReportData(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
  if (d.categories.size() > hv::report::kMaxCategories) std::abort();
  const QStringList paths = hv::report::CategoryPaths(d.categories);
  if (paths.size() != d.categories.size()) std::abort();
  (void)hv::report::ParseSaveAnswer(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
  return 0;
}
