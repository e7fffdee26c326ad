#pragma once

#include <QString>

namespace kvel {

// Everything the system asks of or tells the operator goes through here, so that tests can
// script the answers. The window implementation shows modal boxes captioned "Предупреждение".
class Operator {
 public:
  virtual ~Operator() = default;
  // An information box with OK.
  virtual void inform(const QString& text) = 0;
  // A question with Yes and No; true for Yes.
  virtual bool ask(const QString& text) = 0;
  // An error of the kind the framework reports in its standard error box.
  virtual void showError(const QString& text) = 0;
};

}  // namespace kvel
