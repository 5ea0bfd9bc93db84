#pragma once
// Qt's own words that the program's boxes show, in Japanese like every other
// text of the program, without shipping Qt's translation files.

#include <QTranslator>

namespace brinmoor {

class JapaneseTexts : public QTranslator {
    Q_OBJECT
public:
    using QTranslator::QTranslator;

    QString translate(const char* context, const char* source_text,
                      const char* disambiguation = nullptr, int n = -1) const override;
    bool isEmpty() const override { return false; }
};

}  // namespace brinmoor
