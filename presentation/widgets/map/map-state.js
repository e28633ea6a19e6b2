// The map page: renders what the program sends over the web channel and reports back what it shows.
// Every text that comes from a reply is set as text (textContent), never as markup. Marker titles show
// in the page's own tooltip, never in a title attribute: the browser hands those to the program's
// window, whose tooltips take a text that looks like markup for markup.
//
// The page is a few scripts that map.html loads in this order: map-state.js (what the page shows, the
// notes, the tip), map-canvas.js (projection and canvas layers), map-markers.js (markers, colouring,
// legend and rings), map-track.js (track line, arrow heads and flags), map-tiles.js (the map, its view
// and background tiles) and map-messages.js (the program's updates and the page's answers). They
// share their state and functions through one object, window.brimfoldMap, and define nothing else
// globally.
'use strict';

window.brimfoldMap = {};

(function (ns) {
    const state = {
        bridge: null,
        map: null,
        tiles: null,
        iconLimit: 500,
        mode: 'icons',          // 'icons': one default marker each; 'points': light canvas points
        // Every marker shown, in row order: positions and rows as typed arrays from the program's block,
        // the titles only while few enough for icons (a light point's title is asked for when shown).
        points: emptyPoints(),
        markerLayer: null,
        icons: [],              // in 'icons' mode: the marker of each point
        // The colouring: each point's step along the palette (-1: no value) when active.
        colour: { active: false, column: '', min: '', max: '', palette: [], missing: '#a0a0a0' },
        highlight: { index: [], layer: null, ms: 0 },
        flags: { start: null, end: null },
        legend: null,
        track: null,
        tip: null,
        seq: 0,
        tileLoads: 0,
        tileErrors: 0,
        tileNote: '',   // about the background map
        replyNote: '',  // about the reply shown, from the program
        drawNote: '',   // while a new reply's positions are on their way
        noteText: '',
        hoverIndex: -1, // the light point whose title is shown, or asked for
    };

    function emptyPoints() {
        return { lat: new Float64Array(0), lon: new Float64Array(0), row: new Int32Array(0), step: null,
                 title: [], generation: -1 };
    }

    function clampLat(lat) { return Math.max(-90, Math.min(90, lat)); }

    function showNotes() {
        const note = document.getElementById('note');
        const text = [state.replyNote, state.drawNote, state.tileNote].filter(function (t) { return t !== ''; }).join('\n');
        state.noteText = text;
        note.textContent = text;
        note.hidden = text === '';
    }

    function setTileNote(text) {
        state.tileNote = text;
        showNotes();
    }

    function setReplyNote(text) {
        state.replyNote = text;
        showNotes();
    }

    function escapeText(text) {
        const span = document.createElement('span');
        span.textContent = text;
        return span.innerHTML;
    }

    // The colour a point is drawn in: null when the points are not coloured.
    function colourOf(i) {
        const c = state.colour;
        if (!c.active)
            return null;
        const step = state.points.step ? state.points.step[i] : -1;
        return step >= 0 && step < c.palette.length ? c.palette[step] : c.missing;
    }

    // The tip stands this far above a light point, and above the top of a default icon.
    const pointTipOffset = [0, -6], iconTipOffset = [0, -38];

    function showTip(latlng, title, offset) {
        const span = document.createElement('span');
        span.textContent = title;
        state.tip.options.offset = L.point(offset);
        state.tip.setContent(span);
        state.tip.setLatLng(latlng);
        state.map.openTooltip(state.tip);
    }

    // A marker's title: held for icons, asked of the program for a light point.
    function titleOf(i, callback) {
        const p = state.points;
        if (i < p.title.length)
            callback(p.title[i]);
        else
            state.bridge.title(p.generation, i, callback);
    }

    function pointClicked(i) {
        const row = state.points.row[i];
        if (row >= 0)
            state.bridge.clicked(row);
    }

    // A typed array of a fetched block: count values from the byte offset at.
    function arrayOf(blocks, part, Type, at) {
        return part.count === 0 ? new Type(0) : new Type(blocks[part.block], at, part.count);
    }

    function joined(Type, a, b) {
        const all = new Type(a.length + b.length);
        all.set(a);
        all.set(b, a.length);
        return all;
    }

    Object.assign(ns, {
        state, emptyPoints, clampLat, showNotes, setTileNote, setReplyNote, escapeText, colourOf,
        pointTipOffset, iconTipOffset, showTip, titleOf, pointClicked, arrayOf, joined,
    });
})(window.brimfoldMap);
