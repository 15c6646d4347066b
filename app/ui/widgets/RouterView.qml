import QtQuick
import QtQuick.Controls
import Tavrin.Ui

// Shows the router's page stack. The router decides; this view follows each change with the
// StackView's own transitions.
StackView {
    id: view

    // The screen and its properties shown for a router page; tests show stand-ins instead.
    property var pageContent: (page) => ({ source: page.source, properties: page.properties })
    property var _keys: []

    function _push(page, transition) {
        const content = pageContent(page);
        push(content.source, content.properties, transition);
    }

    function sync() {
        const pages = Router.pages;
        let common = 0;
        while (common < _keys.length && common < pages.length && _keys[common] === pages[common].key)
            ++common;
        const added = pages.slice(common);
        if (common === _keys.length) {
            for (let i = 0; i < added.length; ++i)
                _push(added[i], i === added.length - 1 ? StackView.PushTransition : StackView.Immediate);
        } else if (added.length === 0) {
            pop(get(common - 1, StackView.DontLoad));
        } else {
            // Qt 6.4's StackView cannot insert: the first new page replaces, the rest are pushed.
            const first = pageContent(added[0]);
            replace(common === 0 ? null : get(common, StackView.DontLoad),
                    first.source, first.properties,
                    added.length === 1 ? StackView.ReplaceTransition : StackView.Immediate);
            for (let i = 1; i < added.length; ++i)
                _push(added[i], i === added.length - 1 ? StackView.PushTransition : StackView.Immediate);
        }
        _keys = pages.map(page => page.key);
    }

    Component.onCompleted: sync()

    Connections {
        target: Router
        function onStackChanged() { view.sync(); }
    }
}
