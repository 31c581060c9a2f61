// libFuzzer target: any command line gives a settings record, never a crash or a hang.
#include "report/ReportArgs.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString line = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  const auto a = hv::report::ReadReportArgs(line);
  (void)hv::report::GuidKey(a.guid);
  return 0;
}
