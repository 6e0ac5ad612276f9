// A number box that keeps what is typed within its range.

#include "ui/spin_edit.h"

#include <algorithm>

namespace ovrindle {
namespace {

// Enough digits for the largest limit (999999999) and one more, so that a value past it
// can be typed and then brought back; more than that is refused as it is typed.
constexpr qsizetype kMaxDigits = 10;

}  // namespace

SpinEdit::SpinEdit(QWidget* parent) : QSpinBox(parent) {
  setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
  setSingleStep(1);
  setAccelerated(false);
}

std::optional<long long> SpinEdit::Digits(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty() || trimmed.size() > kMaxDigits) return std::nullopt;
  long long value = 0;
  for (QChar c : trimmed) {
    if (c < u'0' || c > u'9') return std::nullopt;
    value = value * 10 + (c.unicode() - u'0');
  }
  return value;
}

int SpinEdit::Bounded(long long value) const {
  return static_cast<int>(std::clamp<long long>(value, minimum(), maximum()));
}

QValidator::State SpinEdit::validate(QString& input, int& /*pos*/) const {
  const QString trimmed = input.trimmed();
  if (trimmed.isEmpty()) return QValidator::Intermediate;
  const std::optional<long long> value = Digits(trimmed);
  if (!value) return QValidator::Invalid;
  return *value >= minimum() && *value <= maximum() ? QValidator::Acceptable
                                                    : QValidator::Intermediate;
}

void SpinEdit::fixup(QString& input) const {
  const std::optional<long long> value = Digits(input);
  input = textFromValue(value ? Bounded(*value) : minimum());
}

int SpinEdit::valueFromText(const QString& text) const {
  const std::optional<long long> value = Digits(text);
  return value ? Bounded(*value) : minimum();
}

}  // namespace ovrindle
