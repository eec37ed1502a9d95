// Turning a decoded video frame into a picture on the processor alone.
#pragma once

#include <QImage>

class QVideoFrame;

// Maps the frame and converts its pixels to an RGB picture. Qt's own
// QVideoFrame::toImage() goes through the GPU renderer, which on software
// OpenGL or a busy machine can stall the playback pipeline until it fails;
// this never touches OpenGL. Gives a null picture for a frame it cannot map
// or a pixel layout it does not know.
QImage VideoFrameToImage(const QVideoFrame& frame);
