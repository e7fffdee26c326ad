/*
 * Builds the parameter group dialog from a request: each line becomes a checkable row, and its
 * member is kept at the same index in m_members. Every tick change goes through
 * ParamListClickCheck, which takes back a tick beyond kMaxGroupParameters and enables OK only
 * while something is checked. answer reads the name and the ticked rows' members in list order.
 */
#include "config/Group_add.h"

#include "config/DialogButtons.h"
#include "core/Operator.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace kvel {
namespace {

constexpr int kMaxGroupParameters = 10;

}  // namespace

TGroupAddForm::TGroupAddForm(const GroupFormRequest& request, Operator& op, QWidget* parent)
    : QDialog(parent), m_operator(op) {
  setWindowTitle(request.caption);
  NameEdit = new QLineEdit(request.name, this);
  NameEdit->setObjectName(QStringLiteral("NameEdit"));
  ParamGroup = new QGroupBox(QStringLiteral("Параметры"), this);
  ParamList = new QListWidget(ParamGroup);
  ParamList->setObjectName(QStringLiteral("ParamList"));
  ParamList->setFixedSize(400, 250);
  for (const GroupLine& line : request.lines) {
    auto* item = new QListWidgetItem(line.text, ParamList);
    // Rows can be ticked but not selected.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    m_members.push_back(line.member);
  }
  auto* listLayout = new QVBoxLayout(ParamGroup);
  listLayout->addWidget(ParamList);

  auto* fields = new QFormLayout;
  fields->addRow(QStringLiteral("Название:"), NameEdit);
  const DialogButtons buttons = layOutDialog(*this, {fields, ParamGroup});
  Button1 = buttons.ok;
  Button2 = buttons.cancel;
  // OK starts disabled because every row starts unchecked.
  Button1->setEnabled(false);
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
  // Connected only after the rows are filled, so setting their initial unchecked state does not
  // call the handler.
  connect(ParamList, &QListWidget::itemChanged, this, &TGroupAddForm::ParamListClickCheck);
}

GroupFormResult TGroupAddForm::answer() const {
  GroupFormResult result{NameEdit->text(), {}};
  for (int row = 0; row < ParamList->count(); ++row) {
    if (ParamList->item(row)->checkState() == Qt::Checked) result.members.push_back(m_members[row]);
  }
  return result;
}

void TGroupAddForm::ParamListClickCheck(QListWidgetItem* item) {
  // Ticking an eleventh row gives a count of 11: the operator is told, and unchecking the row
  // fires itemChanged again, which re-enters here with a count of 10.
  if (item->checkState() == Qt::Checked && checkedCount() > kMaxGroupParameters) {
    m_operator.inform(QStringLiteral("В группе не может быть больше %1").arg(kMaxGroupParameters));
    item->setCheckState(Qt::Unchecked);
  }
  Button1->setEnabled(checkedCount() > 0);
}

int TGroupAddForm::checkedCount() const {
  int count = 0;
  for (int row = 0; row < ParamList->count(); ++row) count += ParamList->item(row)->checkState() == Qt::Checked;
  return count;
}

}  // namespace kvel
