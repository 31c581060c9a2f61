/*
 * Holds the process-wide language and image state behind one mutex. Reload picks a language index
 * from test.ini or the system locale. SelectLanguage turns that index into a file in Languages/,
 * and LoadTexts fills a lower-cased key table from the file's HELVORA section, which LoadStringW
 * and the font getters then read. Images are read from Images/ on first request and cached per
 * number, failures included. The static table functions map indexes 0 to 7 to codes and file names
 * and need no instance; LoadTexts and FilePathFor are called only from SelectLanguage, which holds
 * the lock.
 */
#include "resources/HVRes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLocale>

#include "common/IniFile.h"
#include "platform/LogSink.h"
#include "platform/Paths.h"
#include "resources/PngReader.h"

namespace {

// The three tables share one index order, so an index picks matching entries in each; Known guards
// them, and any other index gets the English entry.
const char* const kCodes[] = {"kor", "eng", "jpn", "chi_sim", "chi_tra", "fre", "spa", "por"};
const char* const kConsoleCodes[] = {"ko", "en", "ja", "zh_CN", "zh_TW", "fr", "es", "pt"};
const char* const kProxyFiles[] = {"hvv_kor_proxy.lng", "hvv_eng_proxy.lng", "hvv_jpn_proxy.lng",
                                   "hvv_chi_sim_proxy.lng", "hvv_chi_tra_proxy.lng", "hvv_fre_proxy.lng",
                                   "hvv_spa_proxy.lng", "hvv_eng_proxy.lng"};

// An image file larger than this is not one of ours; QImage decides about it.
constexpr qint64 kMaxImageFileBytes = 64 * 1024 * 1024;

// Each table has eight entries, so kNoLanguage (8) is not Known and maps to the English strings.
bool Known(int index) { return index >= 0 && index < 8; }

}  // namespace

HVRes& HVRes::GetInstance() {
  // The instance is never deleted, so references handed out stay valid until exit; the first call
  // runs the constructor, which calls Reload.
  static HVRes* s_instance = new HVRes();  // used until the process ends, from every thread
  return *s_instance;
}

HVRes::HVRes() { Reload(); }

QString HVRes::FileCode(int index) { return QLatin1String(Known(index) ? kCodes[index] : "eng"); }
QString HVRes::ConsoleLanguageCode(int index) { return QLatin1String(Known(index) ? kConsoleCodes[index] : "en"); }
QString HVRes::ProxyFileName(int index) { return QLatin1String(Known(index) ? kProxyFiles[index] : "hvv_eng_proxy.lng"); }
QString HVRes::LanguageFileName(int index) { return QStringLiteral("hvv_%1.lng").arg(FileCode(index)); }

// With an empty programDir the folder from hv::paths is checked; a missing file is logged at level
// 3 and gives false.
bool HVRes::LanguageFileExists(int index, const QString& programDir) {
  const QString dir = programDir.isEmpty() ? hv::paths::ProgramDir() : programDir;
  const QString file = QDir(dir).filePath(QStringLiteral("Languages/") + LanguageFileName(index));
  if (QFileInfo(file).isFile()) return true;
  hv::PlatformLog(3, QStringLiteral("Resources: language file %1 is missing; the program cannot start").arg(file));
  return false;
}

// Example: 3082 is not in the switch, but its low ten bits are 0x0A and its upper bits are 3, so
// the Spanish test returns 6. 1033, and any identifier not matched, gives 1, the English index.
int HVRes::IndexForUiLanguage(int langId) {
  switch (langId) {
    case 1042: return 0;
    case 1041: return 2;
    case 2052: return 3;
    case 1028: return 4;
    case 1036: return 5;
    // SystemUiLanguageId gives 2070 for Portugal and 1046 for every other Portuguese territory,
    // and both land on index 7.
    case 1046: case 2070: return 7;
    default: break;
  }
  // The Spanish identifiers: primary language 0x0A with sub-languages 1 to 20.
  if ((langId & 0x3FF) == 0x0A && (langId >> 10) >= 1 && (langId >> 10) <= 20) return 6;
  return 1;
}

int HVRes::SystemUiLanguageId() {
  const QLocale locale = QLocale::system();
  switch (locale.language()) {
    case QLocale::Korean: return 1042;
    case QLocale::Japanese: return 1041;
    case QLocale::Chinese:
      // Chinese counts as traditional when the script is traditional or the territory is Taiwan or
      // Hong Kong; every other Chinese locale gets 2052, which maps to index 3.
      return (locale.script() == QLocale::TraditionalChineseScript || locale.territory() == QLocale::Taiwan ||
              locale.territory() == QLocale::HongKong)
                 ? 1028
                 : 2052;
    case QLocale::French: return 1036;
    case QLocale::Spanish: return 3082;
    case QLocale::Portuguese: return locale.territory() == QLocale::Portugal ? 2070 : 1046;
    default: return 1033;
  }
}

QString HVRes::ProgramDir() const {
  QMutexLocker lock(&m_lock);
  return m_programDir;
}
QString HVRes::LanguagesDir() const { return QDir(ProgramDir()).filePath(QStringLiteral("Languages")) + u'/'; }
QString HVRes::ImagesDir() const { return QDir(ProgramDir()).filePath(QStringLiteral("Images")) + u'/'; }

// Installations with the product code "Tavrin" carry their own texts ("hvv_<code>_tavrin.lng");
// where one of those is missing, the ordinary file is used.
QString HVRes::FilePathFor(const QString& code) const {
  // Reads m_programDir directly because the caller holds the lock; info.ini is read again on every
  // call.
  const QString dir = QDir(m_programDir).filePath(QStringLiteral("Languages/"));
  const QString productCode = CIniFile(QDir(m_programDir).filePath(QStringLiteral("info.ini")))
                                  .GetString(QStringLiteral("Settings"), QStringLiteral("ProductCode"));
  if (productCode.compare(QLatin1String("Tavrin"), Qt::CaseInsensitive) == 0) {
    const QString special = dir + QStringLiteral("hvv_%1_tavrin.lng").arg(code);
    if (QFileInfo(special).isFile()) return special;
  }
  return dir + QStringLiteral("hvv_%1.lng").arg(code);
}

void HVRes::Reload() {
  {
    // The folder and all cached state are reset together under the lock, which is then released
    // because SelectLanguage takes it itself.
    QMutexLocker lock(&m_lock);
    m_programDir = hv::paths::ProgramDir();
    m_index = -1;
    m_code.clear();
    m_path.clear();
    m_texts.clear();
    m_images.clear();
  }
  const CIniFile test(QDir(hv::paths::ProgramDir()).filePath(QStringLiteral("test.ini")));
  if (test.Exists()) {
    const QString value = test.GetString(QStringLiteral("RESOURCE"), QStringLiteral("Language")).trimmed();
    if (!value.isEmpty()) {
      // kNoLanguage is the default passed in, and a result equal to it falls through to the system
      // language; any other number goes to SelectLanguage, which turns unknown indexes into
      // English.
      const int index = test.GetInt(QStringLiteral("RESOURCE"), QStringLiteral("Language"), kNoLanguage);
      if (index != kNoLanguage) {
        SelectLanguage(index);
        return;
      }
    }
  }
  SelectLanguage(IndexForUiLanguage(SystemUiLanguageId()));
}

bool HVRes::SelectLanguage(int index) {
  if (!Known(index)) index = 1;  // any other index reads the English file
  QMutexLocker lock(&m_lock);
  // Asking again for the active index returns without reading the file; Reload sets m_index to -1
  // first, so its selection always loads.
  if (index == m_index && index != kNoLanguage) return !m_path.isEmpty();
  QString code = FileCode(index);
  QString path = FilePathFor(code);
  // Example: index 3 without hvv_chi_sim.lng logs at level 1 and retries with "eng"; only when
  // that file is missing too does the state drop to kNoLanguage.
  if (!QFileInfo(path).isFile()) {
    hv::PlatformLog(1, QStringLiteral("Resources: %1 is missing; using English").arg(path));
    index = 1;
    code = QStringLiteral("eng");
    path = FilePathFor(code);
  }
  // On this path the texts and font face are emptied, so LoadStringW returns empty strings; cached
  // images are kept.
  if (!QFileInfo(path).isFile()) {
    hv::PlatformLog(3, QStringLiteral("Resources: no language file in %1").arg(QFileInfo(path).absolutePath()));
    m_index = kNoLanguage;
    m_code.clear();
    m_path.clear();
    m_texts.clear();
    m_fontFace.clear();
    return false;
  }
  m_index = index;
  m_code = code.toUpper();
  m_path = path;
  LoadTexts(path);
  return true;
}

// The table is replaced as a whole, so keys from the previous file do not survive a switch.
void HVRes::LoadTexts(const QString& path) {
  m_texts.clear();
  const auto entries = CIniFile(path).GetSectionEntries(QStringLiteral("HELVORA"));
  for (const auto& [key, raw] : entries) {
    QString text = raw;
    // Quotes keep spaces at the ends of a text that is joined to a name ("<name> is asking ...").
    if (text.size() >= 2 && text.startsWith(u'"') && text.endsWith(u'"')) text = text.mid(1, text.size() - 2);
    // The cut comes before "\n" pairs become line breaks, so the limit counts each escape as the
    // two characters written in the file.
    text.truncate(kMaxTextUnits);
    text.replace(QLatin1String("\\n"), QLatin1String("\n"));
    m_texts.insert(key.toLower(), text);
  }
  if (m_texts.isEmpty()) hv::PlatformLog(3, QStringLiteral("Resources: %1 holds no texts").arg(path));
  // The face is the text under IDS_FONT in any case, since keys are stored lower-cased; it is
  // empty when the file has none.
  m_fontFace = m_texts.value(QStringLiteral("ids_font"));
}

int HVRes::GetLanguage() const {
  QMutexLocker lock(&m_lock);
  return m_index;
}

QString HVRes::LanguageCode() const {
  QMutexLocker lock(&m_lock);
  return m_code;
}

QString HVRes::LanguageFilePath() const {
  QMutexLocker lock(&m_lock);
  return m_path;
}

QString HVRes::LoadStringW(const QString& key) const {
  QMutexLocker lock(&m_lock);
  return m_texts.value(key.toLower());
}

QString HVRes::GetFontFace() const {
  QMutexLocker lock(&m_lock);
  return m_fontFace;
}

QString HVRes::GetFontName() const {
  // The face is copied under the lock and the font database is queried outside it, so a slow first
  // query does not block other readers.
  QString face;
  {
    QMutexLocker lock(&m_lock);
    face = m_fontFace;
  }
  // The font database needs the GUI application; without one the file's face is all we know.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return face;
  if (!face.isEmpty() && QFontDatabase::hasFamily(face)) return face;
  // Example: an empty face, or one the database does not know, gives the family of the system
  // title font.
  return QFontDatabase::systemFont(QFontDatabase::TitleFont).family();
}

QImage HVRes::GetImage(int number) const {
  QMutexLocker lock(&m_lock);
  // The lock is held across the file reads, so concurrent callers wait and each number is read at
  // most once per Reload.
  const auto cached = m_images.constFind(number);
  if (cached != m_images.constEnd()) return *cached;
  const QString base = QDir(m_programDir).filePath(QStringLiteral("Images/%1").arg(number));
  QImage image;
  for (const char* ext : {".png", ".svg"}) {
    const QString file = base + QLatin1String(ext);
    if (!QFileInfo(file).isFile()) continue;
    // ext[1] is 'p' only for ".png"; an SVG always goes to QImage::load.
    if (ext[1] == 'p') {
      // Most PNGs are read without QImageReader, which would load every image plug-in first.
      QFile f(file);
      bool handled = false;
      // A file that cannot be opened, or one over 64 MiB, leaves handled false, so QImage::load
      // reads it below.
      if (f.open(QIODevice::ReadOnly) && f.size() <= kMaxImageFileBytes) image = hv::ReadPng(f.readAll(), &handled);
      // A handled null result means a damaged PNG, and the loop moves on to the .svg candidate
      // instead of loading the same file again.
      if (handled) {
        if (!image.isNull()) break;
        continue;
      }
    }
    if (image.load(file)) break;
  }
  if (image.isNull()) hv::PlatformLog(3, QStringLiteral("Resources: image %1 is missing or unreadable").arg(number));
  m_images.insert(number, image);  // a missing image is logged once
  return image;
}

QImage HVRes::GetImageState(int number, int state, int states) const {
  const QImage strip = GetImage(number);
  if (strip.isNull() || states <= 1) return strip;
  // Example: a strip 120 pixels wide with states 3 gives frames 40 wide, and state 2 is the slice
  // from x 80. A strip narrower than states gives width 0 and a null image.
  const int w = strip.width() / states;
  if (w <= 0 || state < 0 || state >= states) return QImage();
  return strip.copy(w * state, 0, w, strip.height());
}
