/*
 * Wraps a media back end in a widget with a picture area and a control bar. player() makes the
 * back end when it is first needed and ties its events to the slider, the time label and the play
 * state, which goes out as a signal. setURL starts an opening, and a failed one is repeated once
 * before MediaError is sent. A seek that comes before the media is seekable waits in
 * m_pendingSeek, where -1 means none. The picture area fetches frames from the back end while it
 * paints.
 */
#include "gui/Controls/TMediaPlayer.h"

#include "gui/Controls/TImage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QUrl>

#include <utility>

// Draws the player's frames itself, so that clicks land on an ordinary widget
// and the picture can be grabbed like any other.
class VideoSurface : public QWidget {
public:
    // With this attribute Qt does not clear the widget before painting, so paintEvent has to cover
    // the whole area itself, which its black fill does.
    explicit VideoSurface(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }
    void setBackend(MediaBackend* backend) { m_backend = backend; }
    void clear() {
        m_image = QImage();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (m_backend) {
            // Fetching here means that frames arriving between two paints are not converted. A
            // null frame keeps the last picture on show.
            const QImage image = m_backend->frame();
            if (!image.isNull())
                m_image = image;
        }
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        if (m_image.isNull())
            return;
        // A 1920 x 1080 frame in a 640 x 480 surface becomes 640 x 360 and starts at y = 60, with
        // black above and below.
        const QSize size = m_image.size().scaled(this->size(), Qt::KeepAspectRatio);
        const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, m_image);
    }

private:
    MediaBackend* m_backend = nullptr;
    QImage m_image;
};

namespace {
constexpr int BarHeight = 28;
constexpr float DefaultVolume = 0.5f;

// A click on the position bar puts the handle where it was clicked, as media
// players do, rather than moving it by a page.
class SeekBarStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == QStyle::SH_Slider_AbsoluteSetButtons)
            return Qt::LeftButton;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// "m:ss.t", e.g. 0:04.8.
QString TimeText(qint64 ms) {
    // Tenths are cut off, not rounded, and negative times count as zero: 75,250 ms is 752 tenths,
    // shown as 1:15.2.
    const qint64 tenths = qMax<qint64>(0, ms) / 100;
    return QStringLiteral("%1:%2.%3")
        .arg(tenths / 600)
        .arg(tenths / 10 % 60, 2, 10, QLatin1Char('0'))
        .arg(tenths % 10);
}
} // namespace

TMediaPlayer::TMediaPlayer(QWidget* parent)
    : QWidget(parent), m_surface(new VideoSurface(this)), m_bar(new QWidget(this)) {
    // Mouse presses on the surface reach eventFilter this way, where they become Click signals.
    m_surface->installEventFilter(this);

    auto* layout = new QHBoxLayout(m_bar);
    layout->setContentsMargins(2, 2, 2, 2);
    m_play = new QPushButton(style()->standardIcon(QStyle::SP_MediaPlay), QString(), m_bar);
    m_pause = new QPushButton(style()->standardIcon(QStyle::SP_MediaPause), QString(), m_bar);
    m_stop = new QPushButton(style()->standardIcon(QStyle::SP_MediaStop), QString(), m_bar);
    m_position = new QSlider(Qt::Horizontal, m_bar);
    auto* seekStyle = new SeekBarStyle;
    // setStyle does not take ownership of the style, so the slider is made its parent and deletes
    // it.
    seekStyle->setParent(m_position);
    m_position->setStyle(seekStyle);
    m_position->setAccessibleName(tr("Position"));
    m_time = new QLabel(TimeText(0) + QStringLiteral(" / ") + TimeText(0), m_bar);
    for (auto [button, name] :
         {std::pair{m_play, tr("Play")}, std::pair{m_pause, tr("Pause")}, std::pair{m_stop, tr("Stop")}}) {
        button->setAccessibleName(name);
        button->setToolTip(name);
        layout->addWidget(button);
    }
    layout->addWidget(m_position, 1);
    layout->addWidget(m_time);

    connect(m_play, &QPushButton::clicked, this, &TMediaPlayer::play);
    connect(m_pause, &QPushButton::clicked, this, &TMediaPlayer::pause);
    connect(m_stop, &QPushButton::clicked, this, &TMediaPlayer::stop);
    // A drag seeks once, when the handle is let go, rather than at every step of the way.
    connect(m_position, &QSlider::sliderReleased, this, [this] { seekTo(m_position->value()); });
    // Key and page steps arrive here. The signal comes before the slider's value is updated, so
    // the target has to be read from sliderPosition.
    connect(m_position, &QSlider::actionTriggered, this, [this](int action) {
        if (action != QSlider::SliderMove)
            seekTo(m_position->sliderPosition());
    });
    setUiMode(QStringLiteral("full"));
}

TMediaPlayer::~TMediaPlayer() {
    // The back end goes before the surface that draws its frames.
    static_cast<VideoSurface*>(m_surface)->setBackend(nullptr);
    m_player.reset();
}

MediaBackend* TMediaPlayer::player() {
    // A failed load is remembered, so each later call returns null without another attempt.
    if (m_player || m_playerFailed)
        return m_player.get();
    // Made when first needed: the media back end and its sound output cost
    // the program's start a tenth of a second, and their libraries more.
    QString error;
    m_player = LoadMediaBackend(&error);
    if (!m_player) {
        m_playerFailed = true;
        // Reported from the event loop, so the signal comes after the call that needed the back
        // end has returned. With this as the context object, the report is dropped if the player
        // is deleted first.
        QTimer::singleShot(0, this, [this, error] {
            if (!m_failureReported) {
                m_failureReported = true;
                emit MediaError(tr("The player cannot play videos: %1").arg(error));
            }
        });
        return nullptr;
    }
    m_player->setVolume(DefaultVolume);
    static_cast<VideoSurface*>(m_surface)->setBackend(m_player.get());
    MediaBackend::Events events;
    // update() merely schedules a paint, so several frames arriving before it share one.
    events.frameArrived = [this] { m_surface->update(); };
    events.seekableChanged = [this](bool seekable) {
        // exchange resets the waiting seek to -1 before setPosition runs, so an event raised
        // inside that call cannot start the same seek again.
        if (seekable && m_pendingSeek >= 0)
            m_player->setPosition(std::exchange(m_pendingSeek, -1));
    };
    events.durationChanged = [this](qint64 ms) {
        // The slider counts in milliseconds, so its values pass to seekTo unchanged.
        m_position->setRange(0, int(ms));
        // The arrow keys step by a frame, Page Up and Down by a second.
        const double rate = m_player->frameRate();
        // At 25 frames a second the step is 40 ms; an unknown rate counts as 30, which gives 33
        // ms. The lower bound of 1 keeps the keys working at very high rates.
        m_position->setSingleStep(qMax(1, qRound(1000 / (rate > 0 ? rate : 30.0))));
        m_position->setPageStep(1000);
        showTime();
    };
    events.positionChanged = [this](qint64 ms) {
        // During a drag the handle stays with the user, while the time label goes on following
        // playback.
        if (!m_position->isSliderDown()) {
            const QSignalBlocker block(m_position);
            m_position->setValue(int(ms));
        }
        showTime();
    };
    events.stateChanged = [this](MediaBackend::State s) {
        switch (s) {
        case MediaBackend::Stopped:
            setState(psStopped);
            break;
        case MediaBackend::Paused:
            setState(psPaused);
            break;
        case MediaBackend::Playing:
            setState(psPlaying);
            break;
        }
    };
    events.endOfMedia = [this] {
        // "Media ended" is always followed by "stopped", whichever order
        // the backend reports the two in.
        setState(psMediaEnded);
        // When the back end had already stopped, its own report came before the end and "stopped"
        // has to be repeated here. Otherwise stateChanged brings it later.
        if (m_player->state() == MediaBackend::Stopped)
            setState(psStopped);
    };
    events.failed = [this](const QString& message) { openingFailed(message); };
    m_player->setEvents(std::move(events));
    return m_player.get();
}

// Needs an existing back end; it is called just from the back end's own events.
void TMediaPlayer::showTime() {
    m_time->setText(TimeText(m_player->position()) + QStringLiteral(" / ") + TimeText(m_player->duration()));
}

QString TMediaPlayer::timeText() const {
    return m_time->text();
}

void TMediaPlayer::setState(int state) {
    // Repeated reports of one state end here, so listeners hear of changes alone. The new state is
    // stored before the signal, so a listener that asks for it gets the new one.
    if (state == m_state)
        return;
    m_state = state;
    emit PlayStateChange(state);
}

void TMediaPlayer::setURL(const QString& url) {
    m_url = url;
    // Each new address gets its own second try and its own error report.
    m_retried = false;
    m_retryPending = false;
    m_failureReported = false;
    open();
}

void TMediaPlayer::open() {
    // A seek still waiting was meant for an earlier opening and must not be applied to this one.
    m_pendingSeek = -1;
    // Text with "://" in it is taken as a URL, anything else as a local file path.
    const QUrl source =
        m_url.isEmpty() ? QUrl()
                        : (m_url.contains(QLatin1String("://")) ? QUrl(m_url) : QUrl::fromLocalFile(m_url));
    // With nothing to play and no back end to empty, the module need not be loaded.
    if (source.isEmpty() && !m_player)
        return;
    if (!player())
        return;
    m_player->setSource(source);
    if (!source.isEmpty())
        m_player->play();
}

// The first failure sets both retry flags and posts a second open(). Further signals of that
// failure stop at m_retryPending, and a failure after the second open() goes out as MediaError.
// After close() the address is empty, so late reports are ignored.
void TMediaPlayer::openingFailed(const QString& message) {
    if (m_url.isEmpty() || m_failureReported)
        return;
    // The first opening of a clip can fail on a loaded machine where a second
    // one plays; the user hears of a failure only after that second try. The
    // backend reports one failure through several signals: the retry is made
    // once, after they have all arrived.
    if (m_retryPending)
        return;
    if (!m_retried) {
        m_retried = true;
        m_retryPending = true;
        QTimer::singleShot(0, this, [this] {
            // Cleared before open(), or a failure of the second try would be taken for an echo of
            // the first.
            m_retryPending = false;
            open();
        });
        return;
    }
    m_failureReported = true;
    emit MediaError(message.isEmpty() ? tr("The file cannot be played.") : message);
}

void TMediaPlayer::setUiMode(const QString& mode) {
    m_uiMode = mode;
    // "none", in any letter case, hides the bar; every other mode shows it.
    m_bar->setVisible(mode.compare(QLatin1String("none"), Qt::CaseInsensitive) != 0);
    layoutChildren();
}

void TMediaPlayer::play() {
    if (player())
        m_player->play();
}
void TMediaPlayer::pause() {
    if (player())
        m_player->pause();
}
void TMediaPlayer::stop() {
    // Uses m_player directly, because stopping is no reason to load the back end.
    if (m_player)
        m_player->stop();
}

double TMediaPlayer::currentPosition() const {
    return m_player ? double(m_player->position()) / 1000.0 : 0.0;
}

void TMediaPlayer::setCurrentPosition(double seconds) {
    // Adding 0.5 rounds to the nearest millisecond for positions from zero up: 2.0006 s becomes
    // 2001 ms.
    seekTo(qint64(seconds * 1000.0 + 0.5));
}

void TMediaPlayer::seekTo(qint64 ms) {
    // Read first, as the seek below may change it.
    const double oldPosition = currentPosition();
    if (player() && m_player->isSeekable())
        m_player->setPosition(ms);
    else
        m_pendingSeek = ms;
    // Sent for a waiting seek too, with the requested position in seconds.
    emit PositionChange(oldPosition, double(ms) / 1000.0);
}

void TMediaPlayer::close() {
    if (m_player) {
        m_player->stop();
        m_player->setSource(QUrl());
    }
    m_url.clear();
    // The surface keeps its last picture when it gets no new frame, so it has to be emptied
    // explicitly to turn black.
    static_cast<VideoSurface*>(m_surface)->clear();
}

int TMediaPlayer::volume() const {
    // Before a back end exists this gives the volume it will start with, 50.
    return m_player ? qRound(m_player->volume() * 100) : qRound(DefaultVolume * 100);
}

bool TMediaPlayer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_surface && event->type() == QEvent::MouseButtonPress) {
        const auto* e = static_cast<QMouseEvent*>(event);
        const int button = MouseButtonNumber(e->button());
        emit Click(button, ShiftStateOf(e->modifiers()), int(e->position().x()), int(e->position().y()));
        // Returning true keeps the press from the surface. The context menu event is swallowed
        // below in the same way, so a right click shows up as Click with button 2 alone.
        return true;
    }
    if (watched == m_surface && event->type() == QEvent::ContextMenu)
        return true;
    return QWidget::eventFilter(watched, event);
}

void TMediaPlayer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutChildren();
}

void TMediaPlayer::layoutChildren() {
    // isVisibleTo tells whether the bar would show once the player does; isVisible would be false
    // until the window appears and leave the bar no room. At a height of 300 the surface gets 272
    // and the bar 28.
    const int bar = m_bar->isVisibleTo(this) ? BarHeight : 0;
    m_surface->setGeometry(0, 0, width(), height() - bar);
    m_bar->setGeometry(0, height() - bar, width(), bar);
}
