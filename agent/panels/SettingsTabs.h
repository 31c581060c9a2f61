#pragma once

#include <QWidget>

#include <functional>

class CSkinCombo;
class CSkinEdit;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QRadioButton;

// The default tab of the settings page: the viewer's wallpaper and window-move options, the
// recording options and the two security times. It loads when the page is shown and saves
// after every change and when the page is left.
class CRemoteSettingTabBase : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWallpaper = 3021, kMoveLines = 3022, kAutoRecord = 3026, kFolder = 3027, kLockTime = 3029,
                       kAutoClose = 3030;

  explicit CRemoteSettingTabBase(QWidget* parent = nullptr);

  void Load();
  void Save();
  void Browse();

  // Picks a folder (the desktop's folder chooser unless a test sets its own answer); empty when
  // cancelled.
  using FolderChooser = std::function<QString(QWidget* owner, const QString& start)>;
  static void SetFolderChooser(FolderChooser chooser);

  QCheckBox* Wallpaper() const { return m_wallpaper; }
  QCheckBox* MoveLines() const { return m_moveLines; }
  QCheckBox* AutoRecord() const { return m_autoRecord; }
  CSkinEdit* Folder() const { return m_folder; }
  CSkinCombo* LockTime() const { return m_lock; }
  CSkinCombo* AutoClose() const { return m_autoClose; }

 private:
  QCheckBox* m_wallpaper;
  QCheckBox* m_moveLines;
  QCheckBox* m_autoRecord;
  CSkinEdit* m_folder;
  CSkinCombo* m_lock;
  CSkinCombo* m_autoClose;
  bool m_loading = false;
  bool m_networkFolder = false;  // the folder shown is the service's, not the agent's
};

// The device-control tab: network mode, control mode, colour depth and quality for PC support,
// colour depth per mobile network. Changes go into the settings object at once; they are
// written with the default tab's next save.
class CRemoteSettingTabDevice : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kGeneral = 3035, kHighSpeedNet = 3036, kHighSpeedCtl = 3037, kGraphic = 3038, kPcDepth = 3041,
                       kLow = 3042, kMiddle = 3043, kHigh = 3044, kWifi = 3045, kMobileNet = 3046;

  explicit CRemoteSettingTabDevice(QWidget* parent = nullptr);

  void Load();
  void Store();

  // The screen's colour depth (0 when unknown); tests set their own.
  static void SetScreenDepthForTesting(int depth);
  static int ScreenDepth();

  QRadioButton* Choice(int controlId) const;
  CSkinCombo* PcDepth() const { return m_pcDepth; }
  CSkinCombo* Wifi() const { return m_wifi; }
  CSkinCombo* MobileNet() const { return m_mobileNet; }
  QWidget* PcSection() const { return m_pcSection; }
  QWidget* MobileSection() const { return m_mobileSection; }

 private:
  void UpdateQuality();
  void FillDepthList(CSkinCombo* list, const char* const* keys, int count);

  QWidget* m_pcSection;
  QWidget* m_mobileSection;
  QButtonGroup* m_network;
  QButtonGroup* m_control;
  QButtonGroup* m_quality;
  CSkinCombo* m_pcDepth;
  CSkinCombo* m_wifi;
  CSkinCombo* m_mobileNet;
  bool m_loading = false;
};
