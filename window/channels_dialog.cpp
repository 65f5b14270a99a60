// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/channels_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "language/language.h"

namespace window {

// The dialog speaks the calibration's words throughout.
using namespace calibration;

namespace {

// Channels count from 0 in this dialog, as they index the arrays directly.
QString ChannelName(int channel) {
    return QStringLiteral("KANAL ") + QLatin1Char(Letter(channel));
}

// The object name lets a field be found from outside with findChild(); the fixed width keeps it
// under its column's head.
QLineEdit* NumberField(QWidget* parent, const QString& name, int width) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setFixedWidth(width);
    return field;
}

// As the language writes it ("0,0196078" in Turkish); typed back either way (language.h).
QString FieldText(double value) {
    return language::LocaleNumber(FormatNumber(value));
}

std::optional<double> FieldNumber(const QLineEdit* field) {
    // The reverse of FieldText(): the text is brought to the plain notation first and parsed after
    // that. Gives nothing when it is not a number.
    return ParseNumber(language::CNumber(field->text()));
}

}  // namespace

// result_ starts as the channels given and is replaced in accept() alone, once each channel has
// passed its checks. Until then the fields are only a draft.
ChannelsDialog::ChannelsDialog(const Channels& channels, QWidget* parent)
    : QDialog(parent), result_(channels) {
    setWindowTitle(tr("Channels"));
    auto* layout = new QVBoxLayout(this);

    auto* intro = new QLabel(
        tr("value = gain × level + offset, for levels 0 to 255. The level bars and traces stay in "
           "levels; recordings note these settings."),
        this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto* form = new QFormLayout;
    // Heads as wide as the fields below them, so that each stands over its column.
    struct Column {
        const char* head;
        int width;
    };
    // The heads and the fields both take their widths from here, in the order gain, offset, unit.
    // The texts are only marked, and tr() translates them when the heads are made.
    static constexpr Column kColumns[] = {
        {QT_TR_NOOP("gain per count"), 160}, {QT_TR_NOOP("offset"), 110}, {QT_TR_NOOP("unit"), 60}};
    auto* heads = new QHBoxLayout;
    for (const Column& column : kColumns) {
        auto* head = new QLabel(tr(column.head), this);
        head->setFixedWidth(column.width);
        heads->addWidget(head);
    }
    // The stretch takes up the spare width, here and in the rows below; without it the columns
    // could drift apart in a wide dialog.
    heads->addStretch();
    // The empty label moves the heads into the form's second column, where the fields are.
    form->addRow(QString(), heads);
    for (int channel = 0; channel < kChannels; ++channel) {
        Row& row = rows_[static_cast<std::size_t>(channel)];
        const QString letter(QLatin1Char(Letter(channel)));
        row.gain = NumberField(this, QStringLiteral("gain") + letter, kColumns[0].width);
        row.offset = NumberField(this, QStringLiteral("offset") + letter, kColumns[1].width);
        row.unit = NumberField(this, QStringLiteral("unit") + letter, kColumns[2].width);
        // The column heads are not the fields' labels: a screen reader names each field.
        row.gain->setAccessibleName(tr("%1 gain per count").arg(ChannelName(channel)));
        row.offset->setAccessibleName(tr("%1 offset").arg(ChannelName(channel)));
        row.unit->setAccessibleName(tr("%1 unit").arg(ChannelName(channel)));
        auto* fields = new QHBoxLayout;
        fields->addWidget(row.gain);
        fields->addWidget(row.offset);
        fields->addWidget(row.unit);
        fields->addStretch();
        form->addRow(ChannelName(channel), fields);
    }
    layout->addLayout(form);

    auto* twoPoints = new QGroupBox(tr("Gain and offset from two points"), this);
    auto* pointForm = new QFormLayout(twoPoints);
    pointChannel_ = new QComboBox(twoPoints);
    pointChannel_->setObjectName(QStringLiteral("pointChannel"));
    for (int channel = 0; channel < kChannels; ++channel)
        pointChannel_->addItem(ChannelName(channel));
    pointForm->addRow(tr("Channel"), pointChannel_);
    for (int point = 0; point < 2; ++point) {
        const QString number = QString::number(point + 1);
        // A reference to the array's slot, so that the assignment below fills points_. The order
        // becomes level 1, value 1, level 2, value 2 (indexes 0 to 3), and SetFromTwoPoints()
        // relies on it.
        QLineEdit*& level = points_[static_cast<std::size_t>(2 * point)];
        QLineEdit*& value = points_[static_cast<std::size_t>(2 * point + 1)];
        level = NumberField(twoPoints, QStringLiteral("level") + number, 70);
        value = NumberField(twoPoints, QStringLiteral("value") + number, 110);
        level->setAccessibleName(tr("Point %1: level").arg(number));
        value->setAccessibleName(tr("Point %1: value").arg(number));
        auto* fields = new QHBoxLayout;
        fields->addWidget(level);
        fields->addWidget(new QLabel(QStringLiteral("→"), twoPoints));
        fields->addWidget(value);
        fields->addStretch();
        pointForm->addRow(tr("Level → value"), fields);
    }
    auto* set = new QPushButton(tr("Set gain and offset"), twoPoints);
    set->setObjectName(QStringLiteral("setFromPoints"));
    // Push buttons in a dialog are auto-default, so without this Enter in a field could press this
    // button instead of OK.
    set->setAutoDefault(false);
    connect(set, &QPushButton::clicked, this, &ChannelsDialog::SetFromTwoPoints);
    pointForm->addRow(QString(), set);
    layout->addWidget(twoPoints);

    problem_ = new QLabel(this);
    problem_->setObjectName(QStringLiteral("problem"));
    problem_->setStyleSheet(QStringLiteral("color: #b00000"));
    problem_->setWordWrap(true);
    layout->addWidget(problem_);

    auto* buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::RestoreDefaults, this);
    // OK leads to this class's own accept(), which can refuse and leave the dialog open.
    connect(buttons, &QDialogButtonBox::accepted, this, &ChannelsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ChannelsDialog::reject);
    // The restore button has neither the accept nor the reject role and so sends neither signal of
    // the box; its own click has to be connected.
    connect(buttons->button(QDialogButtonBox::RestoreDefaults), &QPushButton::clicked, this,
            &ChannelsDialog::Reset);
    layout->addWidget(buttons);

    // Comes after the rows are built, since it writes into their fields.
    Show(channels);
}

// Overwrites whatever is typed in the rows, and leaves result_ and the two points alone.
void ChannelsDialog::Show(const Channels& channels) {
    for (int channel = 0; channel < kChannels; ++channel) {
        const Channel& c = channels[static_cast<std::size_t>(channel)];
        const Row& row = rows_[static_cast<std::size_t>(channel)];
        row.gain->setText(FieldText(c.gain));
        row.offset->setText(FieldText(c.offset));
        row.unit->setText(QString::fromStdString(c.unit));
    }
}

// Shows the reason and selects the field's whole text, so that typing replaces it. The dialog
// stays open because the callers return right after this.
void ChannelsDialog::Refuse(const QString& problem, QLineEdit* field) {
    problem_->setText(problem);
    field->setFocus();
    field->selectAll();
}

QString ChannelsDialog::Problem() const {
    return problem_->text();
}

// Checks the channels in order and stops at the first problem: the numbers first, then the unit,
// then the channel as a whole, since the later checks need the parsed values. All is gathered in
// `read`, so a refusal at the last channel leaves result_ as it was.
void ChannelsDialog::accept() {
    Channels read;
    for (int channel = 0; channel < kChannels; ++channel) {
        const Row& row = rows_[static_cast<std::size_t>(channel)];
        const QString name = ChannelName(channel) + QStringLiteral(": ");
        // Kept as typed, so that the message is made from the user's own text and not from the
        // converted one.
        const std::string gainText = row.gain->text().toStdString();
        const std::optional<double> gain = FieldNumber(row.gain);
        if (!gain) {
            return Refuse(name + QString::fromStdString(NumberProblem("gain", gainText)), row.gain);
        }
        const std::string offsetText = row.offset->text().toStdString();
        const std::optional<double> offset = FieldNumber(row.offset);
        if (!offset) {
            return Refuse(name + QString::fromStdString(NumberProblem("offset", offsetText)),
                          row.offset);
        }
        const Channel c{*gain, *offset, row.unit->text().toStdString()};
        const std::string unitProblem = UnitProblem(c.unit);
        if (!unitProblem.empty())
            return Refuse(name + QString::fromStdString(unitProblem), row.unit);
        const std::string problem = ChannelProblem(c);
        // An offset too small is the offset's field; the rest is the gain's.
        QLineEdit* field =
            ChannelProblem(Channel{c.gain, 0, c.unit}).empty() ? row.offset : row.gain;
        // `field` was picked by trying the same gain and unit with offset 0: if that has no
        // problem, the offset is what is wrong.
        if (!problem.empty()) return Refuse(name + QString::fromStdString(problem), field);
        read[static_cast<std::size_t>(channel)] = c;
    }
    result_ = read;
    problem_->clear();
    // The base class's version is named outright, as it closes the dialog; a plain accept() would
    // call this method again.
    QDialog::accept();
}

// Puts the defaults into the fields only. They take effect with OK, and Cancel still drops them.
void ChannelsDialog::Reset() {
    Show(Channels{});
    problem_->clear();
}

void ChannelsDialog::SetFromTwoPoints() {
    // In the same order as points_, so that index i names the field that failed.
    static const char* const kProblems[] = {QT_TR_NOOP("the first level is not a number"),
                                            QT_TR_NOOP("the first value is not a number"),
                                            QT_TR_NOOP("the second level is not a number"),
                                            QT_TR_NOOP("the second value is not a number")};
    double numbers[4];
    for (std::size_t i = 0; i < points_.size(); ++i) {
        const std::optional<double> number = FieldNumber(points_[i]);
        if (!number) return Refuse(tr(kProblems[i]), points_[i]);
        numbers[i] = *number;
    }
    // By the formula at the top of the dialog, level 50 → 0 and level 150 → 200 mean a gain of 200
    // / 100 = 2 and an offset of 0 - 2 × 50 = -100.
    std::string problem;
    const std::optional<Channel> set =
        FromTwoPoints(numbers[0], numbers[1], numbers[2], numbers[3], &problem);
    // All four are numbers here, so the trouble lies in how they go together; the second level
    // gets the focus.
    if (!set) return Refuse(QString::fromStdString(problem), points_[2]);
    // The list was filled from channel 0 upwards, so its index is the channel's.
    const Row& row = rows_[static_cast<std::size_t>(pointChannel_->currentIndex())];
    // Gain and offset go into the row as if typed, and the unit stays as it is. accept() checks
    // them again with the rest.
    row.gain->setText(FieldText(set->gain));
    row.offset->setText(FieldText(set->offset));
    problem_->clear();
}

}  // namespace window
