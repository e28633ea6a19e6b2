// Run by the map tests in the page (not part of the program's page): report() gives everything the
// page shows, in detail (points, colours, flags, arrow heads, controls), as JSON text.
'use strict';

(function (ns) {
    const { state, colourOf, summary } = ns;

    function report() {
        const detail = summary();
        const p = state.points;
        detail.points = Array.from(p.lat, function (lat, i) {
            return i < p.title.length ? [lat, p.lon[i], p.title[i]] : [lat, p.lon[i]];
        });
        detail.path = state.track ? state.track.path() : [];
        detail.trackWeight = state.track ? state.track.options.weight : 0;
        detail.iconElements = document.querySelectorAll('.leaflet-marker-icon:not(.track-flag)').length;
        detail.rows = Array.from(p.row);
        detail.colours = Array.from(p.lat, function (lat, i) { return colourOf(i) || ''; });
        detail.legend = state.legend.shown();
        detail.ringed = state.highlight.index.slice();
        const flagAt = function (flag) {
            if (!flag)
                return [];
            const at = flag.getLatLng();
            return [at.lat, at.lng];
        };
        detail.start = flagAt(state.flags.start);
        detail.end = flagAt(state.flags.end);
        // Where each flag (pole and cloth) is on the page: left, top, right, bottom.
        const flagBox = function (flag) {
            const cloth = flag && flag.getElement() ? flag.getElement().querySelector('.flag-cloth') : null;
            if (!cloth)
                return [];
            const r = cloth.getBoundingClientRect();
            return [r.left, r.top, r.right, r.bottom];
        };
        detail.startBox = flagBox(state.flags.start);
        detail.endBox = flagBox(state.flags.end);
        detail.arrows = state.track ? state.track._arrows : 0;
        detail.arrowPoints = state.track ? state.track.arrowPoints() : [];
        const scale = document.querySelector('.leaflet-control-scale-line');
        detail.scaleBar = scale ? scale.textContent : '';
        const attribution = document.querySelector('.leaflet-control-attribution');
        detail.attribution = attribution ? attribution.textContent : '';
        detail.iconTitles = state.mode === 'icons' && state.markerLayer ?
            state.markerLayer.getLayers().map(function (m) { return m.hoverTitle; }) : [];
        detail.titleAttributes = Array.from(document.querySelectorAll('[title]'), function (el) {
            return el.getAttribute('title');
        });
        detail.markupElements = document.querySelectorAll(
            'b, i, u, script:not([src]), img:not(.leaflet-marker-icon):not(.leaflet-marker-shadow):not(.leaflet-tile)')
            .length;
        return JSON.stringify(detail);
    }

    Object.assign(ns, { report });
})(window.brimfoldMap);
