/*
 * Claims YAFA images by format name or leading bytes, and makes handlers that read the device only
 * on first use.
 */
#include "yafa_plugin.h"

#include "yafa_handler.h"

QImageIOPlugin::Capabilities YafaPlugin::capabilities(QIODevice* device, const QByteArray& format) const {
    if (format == "yafa") return CanRead;
    // Bytes decide only when no format is named; any other name is refused unread.
    if (!format.isEmpty() || device == nullptr || !device->isReadable()) return {};
    return YafaHandler::canRead(device) ? CanRead : Capabilities();
}

QImageIOHandler* YafaPlugin::create(QIODevice* device, const QByteArray& format) const {
    auto* handler = new YafaHandler;
    handler->setDevice(device);
    handler->setFormat(format.isEmpty() ? QByteArray("yafa") : format);
    return handler;
}
