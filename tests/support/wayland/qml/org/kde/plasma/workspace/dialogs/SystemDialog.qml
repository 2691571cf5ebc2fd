// Stands in for plasma-workspace's SystemDialog, which the KDE portal backend imports in the dialog
// it loads for every screenshot, even a non-interactive one. Without it the backend fails and the
// portal answers 2; the real module would bring in all of plasma-workspace. Nothing here is ever
// shown: the tests take only non-interactive screenshots.
import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Controls 2.15
import org.kde.kirigami 2.14 as Kirigami

Window {
    property string iconName
    property list<Kirigami.Action> actions
    default property Item mainItem
    property bool acceptable: true
    property var standardButtons
    readonly property DialogButtonBox dialogButtonBox: DialogButtonBox {
        standardButtons: DialogButtonBox.Ok | DialogButtonBox.Cancel
    }
    signal accept()
    signal reject()
    function present() {}
}
