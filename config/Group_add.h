#pragma once

#include "config/EditingDialogs.h"

#include <QDialog>

class QGroupBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace kvel {

class Operator;

// The parameter group dialog: at most ten parameters, OK usable while at least one is checked.
class TGroupAddForm : public QDialog {
  Q_OBJECT

 public:
  TGroupAddForm(const GroupFormRequest& request, Operator& op, QWidget* parent = nullptr);

  GroupFormResult answer() const;

  // Takes back a tick beyond the tenth, after telling the operator.
  void ParamListClickCheck(QListWidgetItem* item);

  QLineEdit* NameEdit = nullptr;
  QGroupBox* ParamGroup = nullptr;
  QListWidget* ParamList = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;

 private:
  int checkedCount() const;

  Operator& m_operator;
  std::vector<GroupMember> m_members;  // one per line of ParamList
};

}  // namespace kvel
