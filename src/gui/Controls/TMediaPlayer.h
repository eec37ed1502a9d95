// The embedded media player: a video surface with optional transport controls,
// over a media back end loaded when first needed, with the properties, calls
// and events the windows use.
#pragma once

#include "gui/Controls/MediaBackend.h"

#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;
class QSlider;

class TMediaPlayer : public QWidget {
    Q_OBJECT
public:
    // The player's state numbers, as its events report them.
    enum PlayState { psStopped = 1, psPaused = 2, psPlaying = 3, psMediaEnded = 8 };

    explicit TMediaPlayer(QWidget* parent = nullptr);
    ~TMediaPlayer() override;

    // Opening a URL starts playing it (automatic start is on).
    void setURL(const QString& url);
    QString URL() const { return m_url; }
    // "full": play, pause, stop, a position bar and volume; "none": video only.
    void setUiMode(const QString& mode);
    QString uiMode() const { return m_uiMode; }
    void setEnableContextMenu(bool enable) { m_enableContextMenu = enable; }
    bool enableContextMenu() const { return m_enableContextMenu; }

    // The controls object.
    void play();
    void pause();
    void stop();
    double currentPosition() const;
    // Moves the position; reported by PositionChange like a move by the user.
    void setCurrentPosition(double seconds);
    // Releases the file.
    void close();

    int volume() const;
    int playState() const { return m_state; }
    // The widget the video is drawn on; clicks on it are reported by Click.
    QWidget* videoSurface() const { return m_surface; }
    // The position and the length as the bar shows them, e.g. "0:04.8 / 0:12.0".
    QString timeText() const;

signals:
    // Only when the position is moved by the user or by a call, never by playback.
    void PositionChange(double oldPosition, double newPosition);
    void PlayStateChange(int newState);
    // Button: 1 left, 2 right, 4 middle.
    void Click(int button, int shiftState, int x, int y);
    void MediaError(const QString& message);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The media back end, made on first use; null (and the user told, once)
    // when it cannot be loaded.
    MediaBackend* player();
    void setState(int state);
    void layoutChildren();
    void seekTo(qint64 ms);
    void showTime();
    // Sets the source from the URL and starts playing.
    void open();
    void openingFailed(const QString& message);

    std::unique_ptr<MediaBackend> m_player;
    bool m_playerFailed = false;
    QWidget* m_surface;
    QWidget* m_bar;
    QPushButton* m_play;
    QPushButton* m_pause;
    QPushButton* m_stop;
    QSlider* m_position;
    QLabel* m_time;
    QString m_url;
    QString m_uiMode = QStringLiteral("full");
    bool m_enableContextMenu = true;
    int m_state = 0;
    // A move asked for before the media could seek; made once it can.
    qint64 m_pendingSeek = -1;
    // A failed opening is tried once more before the failure is reported, once.
    bool m_retried = false;
    bool m_retryPending = false;
    bool m_failureReported = false;
};
