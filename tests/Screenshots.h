#pragma once

// What the screenshot tests share: the language a picture is taken in.
#include "resources/HVRes.h"

#include <QString>

namespace hvtest {

// Selects the language whose file code is code ("eng", "kor"); false when its file is missing.
inline bool SelectLanguageByCode(const char* code) {
  for (int i = 0; i < 32; ++i)
    if (HVRes::FileCode(i) == QLatin1String(code) && HVRes::LanguageFileExists(i))
      return HVRes::GetInstance().SelectLanguage(i);
  return false;
}

}  // namespace hvtest
