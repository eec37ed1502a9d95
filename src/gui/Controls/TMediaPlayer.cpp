#include "Controls/TMediaPlayer.h"

#include "Controls/TImage.h"
#include "Controls/VideoFrameImage.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaDevices>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

#include <utility>

// Draws the player's frames itself, so that clicks land on an ordinary widget
// and the picture can be grabbed like any other. A frame is only kept when it
// arrives and turned into a picture when it is painted, on the processor:
// frames that are never painted cost nothing, and nothing here waits on the
// GPU while the playback pipeline waits on us.
class VideoSurface : public QWidget {
public:
    explicit VideoSurface(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }
    // Made with the player: the first video sink starts the media back end.
    QVideoSink* sink() {
        if (!m_sink) {
            m_sink = new QVideoSink(this);
            connect(m_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
                m_frame = frame;
                m_frameIsNew = true;
                update();
            });
        }
        return m_sink;
    }
    void clear() {
        m_frame = QVideoFrame();
        m_image = QImage();
        m_frameIsNew = false;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (m_frameIsNew) {
            m_frameIsNew = false;
            const QImage image = VideoFrameToImage(m_frame);
            if (!image.isNull())
                m_image = image;
        }
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        if (m_image.isNull())
            return;
        const QSize size = m_image.size().scaled(this->size(), Qt::KeepAspectRatio);
        const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, m_image);
    }

private:
    QVideoSink* m_sink = nullptr;
    QVideoFrame m_frame;
    bool m_frameIsNew = false;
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
    const qint64 tenths = qMax<qint64>(0, ms) / 100;
    return QStringLiteral("%1:%2.%3")
        .arg(tenths / 600)
        .arg(tenths / 10 % 60, 2, 10, QLatin1Char('0'))
        .arg(tenths % 10);
}
} // namespace

TMediaPlayer::TMediaPlayer(QWidget* parent)
    : QWidget(parent), m_player(nullptr), m_audio(nullptr), m_surface(new VideoSurface(this)),
      m_bar(new QWidget(this)) {
    m_surface->installEventFilter(this);

    auto* layout = new QHBoxLayout(m_bar);
    layout->setContentsMargins(2, 2, 2, 2);
    m_play = new QPushButton(style()->standardIcon(QStyle::SP_MediaPlay), QString(), m_bar);
    m_pause = new QPushButton(style()->standardIcon(QStyle::SP_MediaPause), QString(), m_bar);
    m_stop = new QPushButton(style()->standardIcon(QStyle::SP_MediaStop), QString(), m_bar);
    m_position = new QSlider(Qt::Horizontal, m_bar);
    auto* seekStyle = new SeekBarStyle;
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
    connect(m_position, &QSlider::sliderReleased, this, [this] { seekTo(m_position->value()); });
    connect(m_position, &QSlider::actionTriggered, this, [this](int action) {
        if (action != QSlider::SliderMove)
            seekTo(m_position->sliderPosition());
    });
    setUiMode(QStringLiteral("full"));
}

TMediaPlayer::~TMediaPlayer() {
    // The player goes before the surface whose video sink it feeds: children
    // go in the order they were made, and the player is made later.
    delete m_player;
}

QMediaPlayer* TMediaPlayer::player() {
    if (m_player)
        return m_player;
    // Made when first needed: a media player and its sound output cost the
    // program's start a tenth of a second.
    m_player = new QMediaPlayer(this);
    m_audio = new QAudioOutput(this);
    // Without a sound device the audio branch would stop the whole pipeline;
    // the video then plays silently.
    if (!QMediaDevices::audioOutputs().isEmpty())
        m_player->setAudioOutput(m_audio);
    m_player->setVideoSink(static_cast<VideoSurface*>(m_surface)->sink());
    m_audio->setVolume(DefaultVolume);
    connect(m_player, &QMediaPlayer::seekableChanged, this, [this](bool seekable) {
        if (seekable && m_pendingSeek >= 0)
            m_player->setPosition(std::exchange(m_pendingSeek, -1));
    });
    connect(m_player, &QMediaPlayer::durationChanged, this, [this](qint64 ms) {
        m_position->setRange(0, int(ms));
        showTime();
    });
    connect(m_player, &QMediaPlayer::positionChanged, this, [this](qint64 ms) {
        if (!m_position->isSliderDown()) {
            const QSignalBlocker block(m_position);
            m_position->setValue(int(ms));
        }
        showTime();
    });
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState s) {
        switch (s) {
        case QMediaPlayer::StoppedState:
            setState(psStopped);
            break;
        case QMediaPlayer::PausedState:
            setState(psPaused);
            break;
        case QMediaPlayer::PlayingState:
            setState(psPlaying);
            break;
        }
    });
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::EndOfMedia) {
            // "Media ended" is always followed by "stopped", whichever order
            // the backend reports the two in.
            setState(psMediaEnded);
            if (m_player->playbackState() == QMediaPlayer::StoppedState)
                setState(psStopped);
        } else if (status == QMediaPlayer::InvalidMedia)
            openingFailed(m_player->errorString());
    });
    connect(m_player, &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error, const QString& message) { openingFailed(message); });
    return m_player;
}

void TMediaPlayer::showTime() {
    m_time->setText(TimeText(m_player->position()) + QStringLiteral(" / ") + TimeText(m_player->duration()));
}

QString TMediaPlayer::timeText() const {
    return m_time->text();
}

void TMediaPlayer::setState(int state) {
    if (state == m_state)
        return;
    m_state = state;
    emit PlayStateChange(state);
}

void TMediaPlayer::setURL(const QString& url) {
    m_url = url;
    m_retried = false;
    m_retryPending = false;
    m_failureReported = false;
    open();
}

void TMediaPlayer::open() {
    m_pendingSeek = -1;
    const QUrl source =
        m_url.isEmpty() ? QUrl()
                        : (m_url.contains(QLatin1String("://")) ? QUrl(m_url) : QUrl::fromLocalFile(m_url));
    if (source.isEmpty() && !m_player)
        return;
    player()->setSource(source);
    if (!source.isEmpty())
        m_player->play();
}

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
    m_bar->setVisible(mode.compare(QLatin1String("none"), Qt::CaseInsensitive) != 0);
    layoutChildren();
}

void TMediaPlayer::play() {
    player()->play();
}
void TMediaPlayer::pause() {
    player()->pause();
}
void TMediaPlayer::stop() {
    if (m_player)
        m_player->stop();
}

double TMediaPlayer::currentPosition() const {
    return m_player ? double(m_player->position()) / 1000.0 : 0.0;
}

void TMediaPlayer::setCurrentPosition(double seconds) {
    seekTo(qint64(seconds * 1000.0 + 0.5));
}

void TMediaPlayer::seekTo(qint64 ms) {
    const double oldPosition = currentPosition();
    if (player()->isSeekable())
        m_player->setPosition(ms);
    else
        m_pendingSeek = ms;
    emit PositionChange(oldPosition, double(ms) / 1000.0);
}

void TMediaPlayer::close() {
    if (m_player) {
        m_player->stop();
        m_player->setSource(QUrl());
    }
    m_url.clear();
    static_cast<VideoSurface*>(m_surface)->clear();
}

int TMediaPlayer::volume() const {
    return m_audio ? qRound(m_audio->volume() * 100) : qRound(DefaultVolume * 100);
}

bool TMediaPlayer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_surface && event->type() == QEvent::MouseButtonPress) {
        const auto* e = static_cast<QMouseEvent*>(event);
        const int button = MouseButtonNumber(e->button());
        emit Click(button, ShiftStateOf(e->modifiers()), int(e->position().x()), int(e->position().y()));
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
    const int bar = m_bar->isVisibleTo(this) ? BarHeight : 0;
    m_surface->setGeometry(0, 0, width(), height() - bar);
    m_bar->setGeometry(0, height() - bar, width(), bar);
}
