// The image plugin that Qt finds in imageformats/: YAFA files by their
// "yafa" suffix or by their bytes.
#pragma once

#include <QImageIOPlugin>

class YafaPlugin : public QImageIOPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "yafa.json")

public:
    Capabilities capabilities(QIODevice* device, const QByteArray& format) const override;
    QImageIOHandler* create(QIODevice* device, const QByteArray& format = QByteArray()) const override;
};
