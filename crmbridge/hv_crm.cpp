// hv_crm: the CRM bridge library a help-desk plug-in loads to drive the agent console. Plain C
// exports; texts are zero-terminated UTF-16. See docs/crm-bridge.md.
#include <QString>

#include <string>

#include "crmbridge/CrmBridge.h"

#define HV_CRM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
hv::crmbridge::CrmBridge& Bridge() {
  static hv::crmbridge::CrmBridge bridge;
  return bridge;
}

QString FromUtf16(const char16_t* text) { return text ? QString::fromUtf16(text) : QString(); }
}  // namespace

// The result stays valid until the next call on the same thread.
HV_CRM_EXPORT const char16_t* CRMFunc(const char16_t* command, const char16_t* arg1, const char16_t* arg2) {
  thread_local std::u16string result;
  const QString r = Bridge().Call(FromUtf16(command), FromUtf16(arg1), FromUtf16(arg2));
  result.assign(reinterpret_cast<const char16_t*>(r.utf16()), size_t(r.size()));
  return result.c_str();
}

HV_CRM_EXPORT int CRMFunc2() { return -1; }

HV_CRM_EXPORT void ADBLib_ADBStart() {}
