/*
 * Builds the device dialog from a request and returns the operator's choices through answer(). The
 * address list shows only the addresses free on the chosen point. The parameter boxes shown follow
 * the chosen type's mask, and OK is enabled only while some box is checked. The constructor fixes
 * the order of the first calls, and it connects the combo signals last, so the initial selections
 * run no handler twice.
 */
#include "config/Device_add.h"

#include "config/DialogButtons.h"
#include "core/Operator.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <bit>
#include <bitset>

namespace kvel {
namespace {

// The parameter boxes are placed by hand inside the group: 10 pixels from the left, the first 15
// from the top, and each next one 15 lower.
constexpr int kBoxLeft = 10;
constexpr int kBoxTop = 15;
constexpr int kBoxStep = 15;
constexpr int kBoxWidth = 250;
constexpr int kBoxHeight = 17;
// A device address must lie in 1..254. Stored bytes outside this range are never listed.
constexpr int kLowestAddress = 1;
constexpr int kHighestAddress = 254;

// Names longer than a record holds are cut, never split inside a character.
QString recordName(const QString& text) {
  QString name = text.left(kNameChars);
  // If the cut leaves a lone high surrogate at the end, that surrogate is dropped as well, so the
  // name never ends in half a character.
  if (!name.isEmpty() && name.back().isHighSurrogate()) name.chop(1);
  return name;
}

}  // namespace

TDeviceAddForm::TDeviceAddForm(const DeviceFormRequest& request, Operator& op, QWidget* parent)
    : QDialog(parent), m_operator(op), m_points(request.points), m_types(request.types), m_editing(request.editing) {
  setWindowTitle(request.caption);
  NameEdit = new QLineEdit(request.name, this);
  NameEdit->setObjectName(QStringLiteral("NameEdit"));
  PointCombo = new QComboBox(this);
  PointCombo->setObjectName(QStringLiteral("PointCombo"));
  for (const DevicePointChoice& point : m_points) PointCombo->addItem(point.caption);
  PointCombo->setCurrentIndex(request.selectedPoint);
  TypeCombo = new QComboBox(this);
  TypeCombo->setObjectName(QStringLiteral("TypeCombo"));
  for (const DeviceTypeChoice& type : m_types) TypeCombo->addItem(type.name);
  TypeCombo->setCurrentIndex(request.selectedType);
  AddrCombo = new QComboBox(this);
  AddrCombo->setObjectName(QStringLiteral("AddrCombo"));
  ParamGroup = new QGroupBox(QStringLiteral("Параметры"), this);
  ParamGroup->setObjectName(QStringLiteral("ParamGroup"));
  createParamBoxes(request.parameterNames);

  auto* fields = new QFormLayout;
  fields->addRow(QStringLiteral("Название:"), NameEdit);
  fields->addRow(QStringLiteral("Подключение:"), PointCombo);
  fields->addRow(QStringLiteral("Тип устройства:"), TypeCombo);
  fields->addRow(QStringLiteral("Адрес:"), AddrCombo);
  const DialogButtons buttons = layOutDialog(*this, {fields, ParamGroup});
  Button1 = buttons.ok;
  Button2 = buttons.cancel;
  connect(Button1, &QPushButton::clicked, this, &TDeviceAddForm::Button1Click);

  // TypeComboChange unchecks every box, so it must run before the request's mask is applied.
  // ParamBoxClick then sets OK's state for the case where no box was toggled at all.
  TypeComboChange();
  for (int code = 0; code < kParameterCodes; ++code) {
    if (request.checkedMask & (1u << code)) ParamBoxes[code]->setChecked(true);
  }
  PointComboChange();
  ParamBoxClick();
  connect(PointCombo, &QComboBox::currentIndexChanged, this, &TDeviceAddForm::PointComboChange);
  connect(TypeCombo, &QComboBox::currentIndexChanged, this, &TDeviceAddForm::TypeComboChange);
}

void TDeviceAddForm::createParamBoxes(const QStringList& names) {
  for (int code = 0; code < kParameterCodes; ++code) {
    // Codes beyond the names supplied get a box with an empty label.
    auto* box = new QCheckBox(code < names.size() ? names[code] : QString(), ParamGroup);
    box->resize(kBoxWidth, kBoxHeight);
    box->hide();
    connect(box, &QCheckBox::toggled, this, &TDeviceAddForm::ParamBoxClick);
    ParamBoxes[code] = box;
  }
  // The group is sized once for the type with the most parameters, so switching types never
  // resizes it. The minimum of one row keeps it from collapsing. For example, at most 3 parameters
  // gives 270 by 15+45+10=70.
  int mostBoxes = 1;
  for (const DeviceTypeChoice& type : m_types) mostBoxes = std::max(mostBoxes, std::popcount(type.paramMask));
  ParamGroup->setFixedSize(kBoxLeft + kBoxWidth + kBoxLeft, kBoxTop + mostBoxes * kBoxStep + kBoxLeft);
}

DeviceFormResult TDeviceAddForm::answer() const {
  DeviceFormResult result;
  result.name = recordName(NameEdit->text());
  result.pointIndex = PointCombo->currentIndex();
  result.typeIndex = TypeCombo->currentIndex();
  // With no free address the combo is empty, its data is invalid, and the address comes out as 0.
  result.address = static_cast<std::uint8_t>(AddrCombo->currentData().toInt());
  for (int code = 0; code < kParameterCodes; ++code) {
    if (ParamBoxes[code]->isChecked()) result.paramMask |= 1u << code;
  }
  return result;
}

void TDeviceAddForm::PointComboChange() {
  // The address shown so far is read before the list is cleared, so it can be selected again if it
  // is still free.
  int remembered = AddrCombo->currentData().toInt();
  AddrCombo->clear();
  const int pointIndex = PointCombo->currentIndex();
  // With no point chosen, the address list stays empty.
  if (pointIndex < 0) return;
  std::bitset<256> used;  // every byte a record may hold, valid address or not
  for (std::uint8_t address : m_points[pointIndex].usedAddresses) used.set(address);
  // When editing on the device's own point, its own address is freed so that it stays listed and
  // selected. For example, with 1, 2 and 5 used and 2 being edited, the list is 2, 3, 4, 6 and so
  // on, with 2 selected.
  if (m_editing && m_editing->editPoint == pointIndex) {
    remembered = m_editing->editAddress;
    if (remembered >= kLowestAddress && remembered <= kHighestAddress) used.reset(remembered);
  }
  for (int address = kLowestAddress; address <= kHighestAddress; ++address) {
    if (!used.test(address)) AddrCombo->addItem(QString::number(address), address);
  }
  // If the remembered address is not listed, findData gives -1 and the first free address is
  // selected instead.
  AddrCombo->setCurrentIndex(std::max(0, AddrCombo->findData(remembered)));
}

void TDeviceAddForm::TypeComboChange() {
  // With no types at all, every box stays hidden.
  if (m_types.empty()) return;
  const int typeIndex = TypeCombo->currentIndex();
  // No type chosen (one the catalog no longer holds): no parameter can be offered.
  const std::uint32_t mask = typeIndex >= 0 ? m_types[typeIndex].paramMask : 0;
  int shown = 0;
  for (int code = 0; code < kParameterCodes; ++code) {
    QCheckBox* box = ParamBoxes[code];
    box->setChecked(false);
    const bool visible = (mask & (1u << code)) != 0;
    box->setVisible(visible);
    // Visible boxes are stacked in code order with no gaps. Mask bits 0 and 3 put code 0 at 15 and
    // code 3 at 30.
    if (visible) box->move(kBoxLeft, kBoxTop + kBoxStep * shown++);
  }
}

void TDeviceAddForm::Button1Click() {
  if (anyParamChecked()) {
    accept();
    return;
  }
  m_operator.inform(QStringLiteral("Необходимо поставить на контроль хотя бы один параметр."));
  // OK with nothing checked keeps the dialog open and checks the first visible box for the
  // operator. Its toggled signal then enables OK.
  const auto firstShown =
      std::find_if(ParamBoxes.begin(), ParamBoxes.end(), [](QCheckBox* box) { return !box->isHidden(); });
  if (firstShown != ParamBoxes.end()) (*firstShown)->setChecked(true);
}

void TDeviceAddForm::ParamBoxClick() { Button1->setEnabled(anyParamChecked()); }

bool TDeviceAddForm::anyParamChecked() const {
  return std::any_of(ParamBoxes.begin(), ParamBoxes.end(), [](const QCheckBox* box) { return box->isChecked(); });
}

}  // namespace kvel
