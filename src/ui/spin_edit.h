#pragma once
// The window's numeric input: a whole number between two limits, with up and down arrows
// stepping by 1. While the box has the focus any run of digits may be typed, even one
// past the limits; when it loses the focus (or Enter is pressed) a value outside the
// limits comes to the nearer limit, and text that is not a number reads as the lowest
// value.

#include <QSpinBox>
#include <optional>

namespace ovrindle {

class SpinEdit : public QSpinBox {
  Q_OBJECT

 public:
  explicit SpinEdit(QWidget* parent = nullptr);

  QValidator::State validate(QString& input, int& pos) const override;
  void fixup(QString& input) const override;
  int valueFromText(const QString& text) const override;

 private:
  // Digits as typed, or nothing when the text is not a run of at most 10 digits.
  static std::optional<long long> Digits(const QString& text);
  int Bounded(long long value) const;
};

}  // namespace ovrindle
