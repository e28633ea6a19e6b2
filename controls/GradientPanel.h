#pragma once

#include "Types.h"

#include <QWidget>

// A title bar for the top of a window or group: its caption on a light gradient or, with Dark set,
// on a dark bevelled band. Once loaded it keeps itself at the top of its parent, full width: first
// in the parent's box layout, or pinned to the parent's top edge when the parent has no layout.
class TGradientPanel : public QWidget {
    Q_OBJECT
public:
    explicit TGradientPanel(QWidget* parent = nullptr);

    // Read at every paint; changing it repaints nothing by itself.
    bool Dark = false;

    QString caption() const { return caption_; }
    void setCaption(const QString& caption);
    // The caption's colour in the light look (the dark look writes in white).
    TColor fontColor() const { return fontColor_; }
    void setFontColor(TColor c);

    // Aligns the panel to the top of its parent; the first show does it as well.
    void loaded();
    bool isLoaded() const { return loaded_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void pinToTop();

    QString caption_;
    TColor fontColor_ = rgbColor(0, 0, 0);
    bool loaded_ = false;
    bool pinned_ = false;
};
