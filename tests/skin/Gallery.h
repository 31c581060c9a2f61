#pragma once

class QWidget;

// A page that shows every control of the panels with sample contents: used by the widget tests
// (keyboard and accessible names over all of them) and by hv_skin_gallery for screenshots.
QWidget* BuildGallery(QWidget* parent = nullptr);
