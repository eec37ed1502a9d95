// The media back end over Qt Multimedia: libquorvane_media.so, loaded by the
// program when its first player plays.
#include "gui/Controls/MediaBackend.h"
#include "media/VideoFrameImage.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QVideoFrame>
#include <QVideoSink>

namespace {

class QtMediaBackend : public MediaBackend {
public:
    QtMediaBackend() {
        // Without a sound device the audio branch would stop the whole
        // pipeline; the video then plays silently.
        if (!QMediaDevices::audioOutputs().isEmpty())
            m_player.setAudioOutput(&m_audio);
        m_player.setVideoSink(&m_sink);
        // A frame is only kept when it arrives and turned into a picture when
        // it is asked for, on the processor: frames never painted cost nothing,
        // and nothing here waits on the GPU while the pipeline waits on us.
        QObject::connect(&m_sink, &QVideoSink::videoFrameChanged, [this](const QVideoFrame& frame) {
            m_frame = frame;
            m_frameIsNew = true;
            if (m_events.frameArrived)
                m_events.frameArrived();
        });
        QObject::connect(&m_player, &QMediaPlayer::seekableChanged, [this](bool seekable) {
            if (m_events.seekableChanged)
                m_events.seekableChanged(seekable);
        });
        QObject::connect(&m_player, &QMediaPlayer::durationChanged, [this](qint64 ms) {
            if (m_events.durationChanged)
                m_events.durationChanged(ms);
        });
        QObject::connect(&m_player, &QMediaPlayer::positionChanged, [this](qint64 ms) {
            if (m_events.positionChanged)
                m_events.positionChanged(ms);
        });
        QObject::connect(&m_player, &QMediaPlayer::playbackStateChanged, [this](QMediaPlayer::PlaybackState) {
            if (m_events.stateChanged)
                m_events.stateChanged(state());
        });
        QObject::connect(&m_player, &QMediaPlayer::mediaStatusChanged,
                         [this](QMediaPlayer::MediaStatus status) {
                             if (status == QMediaPlayer::EndOfMedia && m_events.endOfMedia)
                                 m_events.endOfMedia();
                             else if (status == QMediaPlayer::InvalidMedia && m_events.failed)
                                 m_events.failed(m_player.errorString());
                         });
        QObject::connect(&m_player, &QMediaPlayer::errorOccurred,
                         [this](QMediaPlayer::Error, const QString& message) {
                             if (m_events.failed)
                                 m_events.failed(message);
                         });
    }
    ~QtMediaBackend() override {
        // No report reaches a player that is going away.
        m_events = {};
        QObject::disconnect(&m_sink, nullptr, nullptr, nullptr);
        QObject::disconnect(&m_player, nullptr, nullptr, nullptr);
        m_player.stop();
    }

    void setEvents(Events events) override { m_events = std::move(events); }
    void setSource(const QUrl& source) override {
        if (source.isEmpty()) {
            m_frame = QVideoFrame();
            m_image = QImage();
            m_frameIsNew = false;
        }
        m_player.setSource(source);
    }
    void play() override { m_player.play(); }
    void pause() override { m_player.pause(); }
    void stop() override { m_player.stop(); }
    State state() const override {
        switch (m_player.playbackState()) {
        case QMediaPlayer::PlayingState:
            return Playing;
        case QMediaPlayer::PausedState:
            return Paused;
        default:
            return Stopped;
        }
    }
    qint64 position() const override { return m_player.position(); }
    qint64 duration() const override { return m_player.duration(); }
    bool isSeekable() const override { return m_player.isSeekable(); }
    void setPosition(qint64 ms) override { m_player.setPosition(ms); }
    float volume() const override { return m_audio.volume(); }
    void setVolume(float volume) override { m_audio.setVolume(volume); }
    double frameRate() const override {
        return m_player.metaData().value(QMediaMetaData::VideoFrameRate).toDouble();
    }
    QImage frame() override {
        if (m_frameIsNew) {
            m_frameIsNew = false;
            const QImage image = VideoFrameToImage(m_frame);
            if (!image.isNull())
                m_image = image;
        }
        return m_image;
    }

private:
    // Declared so that the player goes before the sink and the output it feeds.
    QVideoSink m_sink;
    QAudioOutput m_audio;
    QMediaPlayer m_player;
    Events m_events;
    QVideoFrame m_frame;
    bool m_frameIsNew = false;
    QImage m_image;
};

} // namespace

extern "C" Q_DECL_EXPORT MediaBackend* QuorvaneCreateMediaBackend() {
    return new QtMediaBackend;
}
