// What the embedded player needs of a media back end. The back end over Qt
// Multimedia lives in a module of its own (libquorvane_media.so, beside the
// program) that is loaded when the first player plays: Qt Multimedia and the
// sound libraries under it then cost the program's start nothing.
#pragma once

#include <QImage>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class MediaBackend {
public:
    enum State { Stopped, Paused, Playing };

    // What the back end reports, on the thread that made it.
    struct Events {
        std::function<void(bool)> seekableChanged;
        std::function<void(qint64)> durationChanged;
        std::function<void(qint64)> positionChanged;
        std::function<void(State)> stateChanged;
        std::function<void()> endOfMedia;
        // The media cannot be opened or played, and why.
        std::function<void(const QString&)> failed;
        // A new frame can be had from frame().
        std::function<void()> frameArrived;
    };

    virtual ~MediaBackend() = default;
    virtual void setEvents(Events events) = 0;
    virtual void setSource(const QUrl& source) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual State state() const = 0;
    virtual qint64 position() const = 0;
    virtual qint64 duration() const = 0;
    virtual bool isSeekable() const = 0;
    virtual void setPosition(qint64 ms) = 0;
    virtual float volume() const = 0;
    virtual void setVolume(float volume) = 0;
    // The video's frames a second, as its file says; 0 when not known.
    virtual double frameRate() const = 0;
    // The newest frame as a picture, converted when asked for; null when
    // there is none or it cannot be converted.
    virtual QImage frame() = 0;
};

// The module's one entry point, an extern "C" function of this type and name.
using CreateMediaBackendFunction = MediaBackend* (*)();
inline constexpr const char* CreateMediaBackendSymbol = "QuorvaneCreateMediaBackend";

// Loads the module (once) and makes a back end; null, with the reason in
// error, when the module cannot be loaded.
std::unique_ptr<MediaBackend> LoadMediaBackend(QString* error);
