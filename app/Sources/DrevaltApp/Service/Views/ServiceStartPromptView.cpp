#include "Service/Views/ServiceStartPromptView.h"

#include <memory>

#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include "Platform/Views/SymbolImage.h"
#include "Service/StatusModel.h"
#include "Service/Views/BulletRow.h"
#include "Foundation/Views/PromptLayout.h"
#include "Foundation/Views/SetupStyle.h"

using namespace Qt::StringLiterals;
using SetupStyle::TextStyle;

namespace
{

constexpr int kMinimumWidth = 660;
constexpr int kMinimumHeight = 520;
constexpr int kSpinnerSide = 14;
constexpr int kSpinnerStepMs = 80;

const QString kFallbackError = u"Service didn't load within 10 seconds. Try again, or check "
                               "~/Library/LaunchAgents/com.velmora.service.plist permissions in Terminal."_s;

// A small turning arc, the button's progress indicator while a start attempt runs.
class Spinner final : public QWidget
{
public:
    explicit Spinner(QWidget *parent)
        : QWidget(parent)
        , m_timer(new QTimer(this))
    {
        setFixedSize(kSpinnerSide, kSpinnerSide);
        m_timer->setInterval(kSpinnerStepMs);
        connect(m_timer, &QTimer::timeout, this, [this] {
            m_angle = (m_angle + 30) % 360;
            update();
        });
    }

protected:
    void showEvent(QShowEvent *) override
    {
        m_timer->start();
    }
    void hideEvent(QHideEvent *) override
    {
        m_timer->stop();
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(palette().color(QPalette::ButtonText), 2);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        painter.drawArc(QRectF(rect()).adjusted(2, 2, -2, -2), -m_angle * 16, 270 * 16);
    }

private:
    QTimer *m_timer;
    int m_angle = 0;
};

} // namespace

ServiceStartPromptView::ServiceStartPromptView(
    std::function<void()> onLoaded, std::function<void()> onQuit, StatusModel *statusModel, QWidget *parent)
    : QWidget(parent)
    , m_onLoaded(std::move(onLoaded))
    , m_onQuit(std::move(onQuit))
    , m_statusModel(statusModel)
    , m_wasLoaded(statusModel && statusModel->serviceLoaded())
{
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader());
    column->addWidget(makeBody(), 1);
    column->addWidget(SetupStyle::divider(Qt::Horizontal, this));
    column->addWidget(makeFooter());

    // Return starts, Escape quits, wherever the focus is in the window.
    for (const QKeySequence &key : { QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter) }) {
        auto *shortcut = new QShortcut(key, this);
        connect(shortcut, &QShortcut::activated, m_start, &QPushButton::click);
    }
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, m_quit, &QPushButton::click);

    if (m_statusModel)
        connect(m_statusModel, &StatusModel::serviceLoadedChanged, this, &ServiceStartPromptView::serviceLoadedChanged);
    m_backgroundTimer = new QTimer(this);
    m_backgroundTimer->setSingleShot(true);
    m_backgroundTimer->setInterval(kRefreshIntervalMs);
    connect(m_backgroundTimer, &QTimer::timeout, this, [this] {
        if (!m_statusModel)
            return;
        m_statusModel->refresh([self = QPointer(this)] {
            if (self)
                self->scheduleBackgroundRefresh();
        });
    });
    scheduleBackgroundRefresh();
}

ServiceStartPromptView::~ServiceStartPromptView() = default;

bool ServiceStartPromptView::isStarting() const
{
    return m_isStarting;
}

const std::optional<QString> &ServiceStartPromptView::errorMessage() const
{
    return m_errorMessage;
}

QWidget *ServiceStartPromptView::makeHeader()
{
    return PromptLayout::hero(u"play.circle.fill"_s, Qt::white, SetupStyle::accent(),
        u"One more thing — let's start the service"_s,
        u"Velmora's background helper watches your drive and runs the rules you've set up. Click below to load it — "
        "it'll then start on every login automatically."_s,
        this);
}

QWidget *ServiceStartPromptView::makeBody()
{
    QVBoxLayout *stack = nullptr;
    QScrollArea *scroll = PromptLayout::scrollingBody(u"body"_s, this, &stack);
    QWidget *content = scroll->widget();

    const QColor accent = SetupStyle::accent();
    stack->addWidget(new BulletRow(u"eye.circle.fill"_s, accent, u"Watches your drive"_s,
        u"Detects when your external NVMe is plugged in or unplugged, and keeps the menu-bar icon in sync."_s, content));
    stack->addWidget(new BulletRow(u"wand.and.rays"_s, accent, u"Runs your rules on schedule"_s,
        u"Move-when-old, archive, and cleanup rules tick automatically without you opening the app."_s, content));
    stack->addWidget(new BulletRow(u"checkmark.shield"_s, SetupStyle::green(), u"Stays on after reboot"_s,
        u"Loaded via launchctl so it survives logouts and restarts — you won't need to start it again."_s, content));

    auto *box = new QFrame(content);
    box->setObjectName(u"errorBox"_s);
    const QColor orange = SetupStyle::orange();
    box->setStyleSheet(u"QFrame#errorBox { background: rgba(%1, %2, %3, 0.08); border: 1px solid rgba(%1, %2, %3, 0.3);"
                       " border-radius: 10px; }"_s.arg(orange.red())
                           .arg(orange.green())
                           .arg(orange.blue()));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(10);
    row->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    row->addWidget(SetupStyle::symbol(u"exclamationmark.triangle.fill"_s, 16, orange, box), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(SetupStyle::label(u"Couldn't start the service"_s, TextStyle::Callout, QFont::DemiBold, box));
    m_errorText = SetupStyle::secondaryLabel(QString(), TextStyle::Caption, box, true);
    m_errorText->setObjectName(u"errorMessage"_s);
    m_errorText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    texts->addWidget(m_errorText);
    row->addLayout(texts, 1);
    box->hide();
    m_errorBox = box;
    stack->addWidget(box);
    return scroll;
}

QWidget *ServiceStartPromptView::makeFooter()
{
    QHBoxLayout *row = nullptr;
    QWidget *footer = PromptLayout::footer(this, &row);

    m_quit = new QPushButton(u"Quit Velmora"_s, footer);
    m_quit->setObjectName(u"quitButton"_s);
    m_quit->setToolTip(u"Quit the app. You can come back any time and start the service from this screen."_s);
    connect(m_quit, &QPushButton::clicked, this, [this] {
        if (m_onQuit)
            m_onQuit();
    });
    row->addWidget(m_quit);
    row->addStretch(1);

    m_start = SetupStyle::prominentButton(u"Start Service"_s, footer);
    m_start->setObjectName(u"startButton"_s);
    m_start->setIcon(QIcon(SymbolImage::pixmap(u"play.fill"_s, QSize(14, 14), Qt::white, devicePixelRatioF())));
    // Disabled while it starts, but still showing its progress legibly.
    const QColor accent = SetupStyle::accent();
    m_start->setStyleSheet(m_start->styleSheet() + u" QPushButton { padding: 8px 20px; }"_s
        + u" QPushButton:disabled { background: rgba(%1, %2, %3, 0.7); }"_s.arg(accent.red())
              .arg(accent.green())
              .arg(accent.blue()));
    m_start->setMinimumHeight(36);
    auto *starting = new QWidget(m_start);
    starting->setObjectName(u"startingLabel"_s);
    auto *startingRow = new QHBoxLayout(starting);
    startingRow->setContentsMargins(8, 0, 8, 0);
    startingRow->setSpacing(8);
    auto *spinner = new Spinner(starting);
    // White on the accent fill, also while the button is disabled.
    QPalette white = spinner->palette();
    for (const QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
        white.setColor(group, QPalette::ButtonText, Qt::white);
        white.setColor(group, QPalette::WindowText, Qt::white);
    }
    spinner->setPalette(white);
    startingRow->addWidget(spinner);
    QLabel *startingText = SetupStyle::label(u"Starting…"_s, TextStyle::Body, starting);
    // The button's style sheet reaches its children: only a rule of the label's own keeps it white.
    startingText->setStyleSheet(u"color: white; background: transparent;"_s);
    startingRow->addWidget(startingText);
    starting->hide();
    m_startingLabel = starting;
    m_start->setMinimumWidth(std::max(m_start->sizeHint().width(), starting->sizeHint().width() + 16));
    connect(m_start, &QPushButton::clicked, this, &ServiceStartPromptView::startAttempt);
    row->addWidget(m_start);
    return footer;
}

void ServiceStartPromptView::setState(bool starting, const std::optional<QString> &error)
{
    m_isStarting = starting;
    m_errorMessage = error;
    m_start->setEnabled(!starting);
    m_start->setText(starting ? QString() : u"Start Service"_s);
    m_start->setIcon(starting ? QIcon()
                              : QIcon(SymbolImage::pixmap(u"play.fill"_s, QSize(14, 14), Qt::white, devicePixelRatioF())));
    m_startingLabel->setGeometry(m_start->rect());
    m_startingLabel->setVisible(starting);
    m_errorText->setText(error.value_or(QString()));
    m_errorBox->setVisible(error.has_value());
    Q_EMIT stateChanged();
}

void ServiceStartPromptView::startAttempt()
{
    if (!m_statusModel || m_isStarting)
        return;
    setState(true, std::nullopt);
    // The attempt runs to its end even when the view goes meanwhile; only its writes to the
    // view are dropped then.
    struct Attempt {
        QPointer<StatusModel> model;
        QPointer<ServiceStartPromptView> view;
        std::function<void()> onLoaded;
        QString output;
        int counter = 0;
        std::function<void(std::shared_ptr<Attempt>)> step;
    };
    auto attempt = std::make_shared<Attempt>();
    attempt->model = m_statusModel;
    attempt->view = this;
    attempt->onLoaded = m_onLoaded;
    attempt->step = [](std::shared_ptr<Attempt> a) {
        if (!a->model)
            return;
        // Ask launchd itself: its answer from before the start is cached for 30 s and would
        // keep the prompt open over a service that has just loaded.
        a->model->setLastServiceLoadedCheck(QDateTime());
        a->model->refresh([a] {
            if (!a->model)
                return;
            if (a->model->serviceLoaded()) {
                if (a->onLoaded)
                    a->onLoaded();
                if (a->view)
                    a->view->setState(false, a->view->m_errorMessage);
                a->step = nullptr;
                return;
            }
            QTimer::singleShot(kAttemptPauseMs, a->model, [a] {
                if (a->counter == kAttemptRefreshes - 1) {
                    const QString trimmed = a->output.trimmed();
                    if (a->view)
                        a->view->setState(false, trimmed.isEmpty() ? kFallbackError : trimmed);
                    a->step = nullptr;
                    return;
                }
                ++a->counter;
                a->step(a);
            });
        });
    };
    m_statusModel->startService([attempt](const QString &output) {
        attempt->output = output;
        attempt->step(attempt);
    });
}

void ServiceStartPromptView::scheduleBackgroundRefresh()
{
    m_backgroundTimer->start();
}

void ServiceStartPromptView::serviceLoadedChanged()
{
    const bool loaded = m_statusModel && m_statusModel->serviceLoaded();
    const bool becameLoaded = loaded && !m_wasLoaded;
    m_wasLoaded = loaded;
    if (becameLoaded && m_onLoaded)
        m_onLoaded();
}
