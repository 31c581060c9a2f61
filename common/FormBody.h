#pragma once

#include <QList>
#include <QPair>
#include <QString>

namespace hv {

// The one encoder of form values: the characters that would end or change a field ("%", "&",
// "+", "=") are escaped; spaces are left for the body-wide "+" rule of FormBody::Text.
QString FormValue(QString value);

// A form body built field by field, in order. Every value goes through FormValue; Text() joins
// them with "&" and turns every space into "+".
class FormBody {
 public:
  FormBody& Add(const char* name, const QString& value);
  FormBody& Add(const char* name, int value);
  // A value that is already escaped (e.g. the cipher's output); spaces still become "+".
  FormBody& AddEncoded(const char* name, const QString& value);
  QString Text() const;

 private:
  QList<QPair<const char*, QString>> m_fields;
};

}  // namespace hv
