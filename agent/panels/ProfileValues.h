#pragma once

#include <QString>

// The agent's profile as the service keeps it, and the rules the profile editor and the
// feedback dialog apply to what the agent types.
namespace hv::profile {

struct Profile {
  QString userId, familyName, givenName, displayName, email, tel;
};

// The profile page's tag answer: RETCODE (0 without one) and the six values, the three names
// decoded.
struct ProfileAnswer {
  int code = 0;
  Profile profile;
};
ProfileAnswer ParseProfileAnswer(const QString& answer);

// The name the bar shows: the display name, else the family name followed by the given name.
QString DisplayName(const Profile& p);


// Family and given names are kept without blanks.
QString RemoveBlanks(QString text);

// An at-sign after the first character, a dot at least two characters after the (last) at-sign,
// and that dot not the last character.
bool IsValidEmail(const QString& email);

inline constexpr int kMaxTel = 40;
inline constexpr int kMaxFeedback = 1000;

// The profile picture: a file the image reader recognises, at most kMaxImageBytes and
// kMaxImageSide pixels a side. Returns the IDS_ key of the refusal, or nullptr with the
// picture's content type ("image/png") in mimeType.
inline constexpr qint64 kMaxImageBytes = 1024 * 1024;
inline constexpr int kMaxImageSide = 4096;
const char* CheckProfileImage(const QString& path, QString& mimeType);

}  // namespace hv::profile
