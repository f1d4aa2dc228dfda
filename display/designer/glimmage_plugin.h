#pragma once

#include <QObject>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>

namespace glimm::designer {

// Tells Qt Designer, uic and QUiLoader about the marquee: its name and include file, where
// it sits in the widget box, and how to make one.
class GlimmagePlugin : public QObject, public QDesignerCustomWidgetInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QDesignerCustomWidgetInterface")
    Q_INTERFACES(QDesignerCustomWidgetInterface)

public:
    explicit GlimmagePlugin(QObject* parent = nullptr);

    QString name() const override;
    QString group() const override;
    QString toolTip() const override;
    QString whatsThis() const override;
    QString includeFile() const override;
    QIcon icon() const override;
    bool isContainer() const override;
    QWidget* createWidget(QWidget* parent) override;
    QString domXml() const override;
    // Designer calls this, and QUiLoader does not: marquees made after it are previews.
    void initialize(QDesignerFormEditorInterface* core) override;
    bool isInitialized() const override;

private:
    bool inDesigner_ = false;
};

} // namespace glimm::designer
