import QtQuick
import QtQuick.Controls
import Tavrin.Ui

// Shows the router's page stack. The router decides; this view follows each change with the
// StackView's own transitions.
StackView {
    id: view

    property var _keys: []

    function sync() {
        const pages = Router.pages;
        let common = 0;
        while (common < _keys.length && common < pages.length && _keys[common] === pages[common].key)
            ++common;
        const added = pages.slice(common);
        if (common === _keys.length) {
            for (let i = 0; i < added.length; ++i)
                push(added[i].source, added[i].properties,
                     i === added.length - 1 ? StackView.PushTransition : StackView.Immediate);
        } else if (added.length === 0) {
            pop(get(common - 1, StackView.DontLoad));
        } else {
            // Qt 6.4's StackView cannot insert: the first new page replaces, the rest are pushed.
            replace(common === 0 ? null : get(common, StackView.DontLoad),
                    added[0].source, added[0].properties,
                    added.length === 1 ? StackView.ReplaceTransition : StackView.Immediate);
            for (let i = 1; i < added.length; ++i)
                push(added[i].source, added[i].properties,
                     i === added.length - 1 ? StackView.PushTransition : StackView.Immediate);
        }
        _keys = pages.map(page => page.key);
    }

    Component.onCompleted: sync()

    Connections {
        target: Router
        function onStackChanged() { view.sync(); }
    }
}
