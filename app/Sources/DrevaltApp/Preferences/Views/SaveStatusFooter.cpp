/*
 * Turns the model's save state into one line: a text, a symbol and a colour. statusOf picks the
 * status without touching a widget, and render keeps it in m_status and copies it into the labels.
 * The constructor and two model signals call render. The getters read m_status, so they agree with
 * what was last drawn.
 */
#include "Preferences/Views/SaveStatusFooter.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "Platform/Views/SymbolImage.h"
#include "Preferences/PreferencesModel.h"
#include "Foundation/Views/SetupStyle.h"

using namespace Qt::StringLiterals;
using SetupStyle::TextStyle;

namespace
{

constexpr int kFooterSymbolSide = 12;

} // namespace

SaveStatusFooter::SaveStatusFooter(PreferencesModel &model, Revert revert, QWidget *parent, Errors errors)
    : QWidget(parent)
    , m_model(model)
    , m_errors(errors)
{
    setObjectName(u"saveStatusFooter"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto *status = new QHBoxLayout;
    status->setSpacing(4);
    m_symbol = new QLabel(this);
    m_symbol->setFixedSize(kFooterSymbolSide, kFooterSymbolSide);
    m_text = SetupStyle::label(QString(), TextStyle::Caption, this);
    m_text->setObjectName(u"saveStatus"_s);
    status->addWidget(m_symbol);
    status->addWidget(m_text);
    row->addLayout(status);
    row->addStretch(1);
    if (revert == Revert::Shown) {
        m_revert = new QPushButton(u"Revert to saved"_s, this);
        m_revert->setObjectName(u"revertToSaved"_s);
        m_revert->setToolTip(u"Discard unsaved changes and reload from the config file."_s);
        // Reloading the model is the whole revert. The footer redraws afterwards only if the load
        // emits one of the signals connected below.
        connect(m_revert, &QPushButton::clicked, this, [this] { m_model.loadSettings(); });
        row->addWidget(m_revert);
    }
    connect(&model, &PreferencesModel::lastApplyErrorChanged, this, &SaveStatusFooter::render);
    connect(&model, &PreferencesModel::savedFeedbackChanged, this, &SaveStatusFooter::render);
    // No signal has reached the footer yet, so the first status is drawn here.
    render();
}

SaveStatusFooter::Status SaveStatusFooter::statusOf(const PreferencesModel &model, Errors errors)
{
    // The error is tested first and so wins over a confirmation set at the same time. With
    // Errors::Hidden it is passed over, and the confirmation or the default line shows instead.
    if (errors == Errors::Shown && model.lastApplyError())
        return { model.saveStatusText(), u"exclamationmark.triangle.fill"_s, SetupStyle::red() };
    if (model.savedFeedback())
        return { *model.savedFeedback(), u"checkmark.circle.fill"_s, SetupStyle::green() };
    return { u"Changes apply automatically"_s, u"checkmark.seal"_s, SetupStyle::secondaryText() };
}

void SaveStatusFooter::render()
{
    m_status = statusOf(m_model, m_errors);
    m_text->setText(m_status.text);
    // Works on a copy, since palette() gives a const reference; the other colour roles stay as
    // they were.
    QPalette palette = m_text->palette();
    palette.setColor(QPalette::WindowText, m_status.colour);
    m_text->setPalette(palette);
    m_symbol->setPixmap(SymbolImage::pixmap(
        m_status.symbol, QSize(kFooterSymbolSide, kFooterSymbolSide), m_status.colour, devicePixelRatioF()));
}

QString SaveStatusFooter::statusText() const
{
    return m_status.text;
}

QString SaveStatusFooter::statusSymbol() const
{
    return m_status.symbol;
}

QColor SaveStatusFooter::statusColour() const
{
    return m_status.colour;
}

QPushButton *SaveStatusFooter::revertButton() const
{
    return m_revert;
}
