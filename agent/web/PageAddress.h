#pragma once

#include <QString>

namespace hv {

// Service page addresses of the login answer may end in a placeholder for the value the page
// wants in its path: "{agentId}" (the agent's session token) or "{id}" (a reservation). The
// placeholder is replaced only when the address ends with it; any other address gets the value
// appended as it is, never losing characters of its own.
inline constexpr char16_t kAgentIdPlaceholder[] = u"{agentId}";
inline constexpr char16_t kIdPlaceholder[] = u"{id}";

QString FillPlaceholder(QString url, QStringView placeholder, const QString& value);

}  // namespace hv
