/*
 * Answers whether motion is reduced: a value given to setReduceMotion wins, false included, and
 * until there is one each call reads the environment variable.
 */
#include "ui/reduce_motion.h"

#include <QByteArray>
#include <QtGlobal>

#include <optional>

namespace tarnwick::ui {

namespace {
std::optional<bool>& chosen() {
  static std::optional<bool> value;
  return value;
}
}  // namespace

bool environmentReducesMotion() {
  const QByteArray value = qgetenv("TARNWICK_REDUCE_MOTION");
  return !value.isEmpty() && value != "0";
}

bool reduceMotion() { return chosen().value_or(environmentReducesMotion()); }

void setReduceMotion(bool reduce) { chosen() = reduce; }

}  // namespace tarnwick::ui
