#include "editor/KELTokenId.h"

#include "kit/text/AttributeRunList.h"

std::shared_ptr<const KELTokenId> KELTokenId::tokenIdWithLength(quint64 length, quint64 newLines)
{
    // A page holds a token id per placeholder, each a value of its own in the storage's
    // table: filed by the object it points at, as QVariant compares them.
    static const bool registered = [] {
        kit::registerAttributeValueHash(QMetaType::fromType<KELTokenIdRef>(), [](const QVariant& v) {
            return qHash(static_cast<const KELTokenIdRef*>(v.constData())->get());
        });
        return true;
    }();
    Q_UNUSED(registered);
    return std::make_shared<const KELTokenId>(length, newLines);
}
