// The map page's side of the web channel: the program's updates applied in order, and what the page
// shows reported back once painted.
'use strict';

(function (ns) {
    const {
        state, emptyPoints, showNotes, setReplyNote, rebuildMarkers, setFlags, createMap, setTiles,
        applyView, chooseZoomAnimation, viewInfo, applyColour, applyMarkers, applyTrack, applyHighlight,
    } = ns;

    function summary() {
        return {
            seq: state.seq,
            markers: state.points.lat.length,
            track: state.track ? state.track.length() : 0,
            mode: state.mode,
            note: state.noteText,
            tip: state.map.hasLayer(state.tip) ? state.tip.getElement().textContent : '',
            view: viewInfo(),
            highlighted: state.highlight.index.length,
            highlightMs: state.highlight.ms,
        };
    }

    function afterPaint(callback) {
        if (document.visibilityState === 'visible')
            requestAnimationFrame(function () { setTimeout(callback, 0); });
        else
            setTimeout(callback, 0);
    }

    // Updates are applied in the order sent, each once the blocks it names are fetched. The parts of an
    // update that a later one replaces (the markers after a clear, the track, the colouring) are passed
    // over; a new set of markers empties the map at once and says it is drawing until it is drawn.
    let applied = Promise.resolve();
    const latest = { markers: 0, track: 0, colour: 0 };

    function fetchBlocks(message) {
        const urls = new Set();
        for (const part of [message.markers, message.track, message.colour]) {
            if (part && part.block)
                urls.add(part.block);
        }
        const blocks = {};
        // XMLHttpRequest, as this browser's fetch() knows no schemes of the program's own.
        return Promise.all(Array.from(urls, function (url) {
            return new Promise(function (resolve, reject) {
                const request = new XMLHttpRequest();
                request.open('GET', url);
                request.responseType = 'arraybuffer';
                request.onload = function () {
                    if (request.status !== 200 && request.status !== 0) {
                        reject(new Error(url + ': ' + request.status));
                        return;
                    }
                    blocks[url] = request.response;
                    resolve();
                };
                request.onerror = function () { reject(new Error(url + ' could not be read')); };
                request.send();
            });
        })).then(function () { return blocks; });
    }

    function receive(text) {
        let message;
        try {
            message = JSON.parse(text);
        } catch (e) {
            console.error('map update unreadable: ' + e);
            return;
        }
        if (message.markers && message.markers.clear)
            latest.markers = message.seq;
        if (message.track)
            latest.track = message.seq;
        if (message.colour)
            latest.colour = message.seq;
        if (message.markers && message.markers.clear && state.map)
            clearShown(message.markers.count, !!message.track);
        const blocks = fetchBlocks(message);
        applied = applied.then(function () { return blocks; }).then(function (fetched) {
            apply(message, fetched);
        }, function (e) {
            console.error('map data unreadable: ' + e);
            apply(message, null);
        });
    }

    // Empties the map of the markers (and the track) shown, before the new ones arrive.
    function clearShown(count, track) {
        state.points = emptyPoints();
        state.highlight.index = [];
        rebuildMarkers();
        if (state.highlight.layer)
            state.highlight.layer.redraw();
        if (track && state.track) {
            state.track.setPath(new Float64Array(0), new Float64Array(0));
            setFlags([], []);
        }
        state.drawNote = count > 0 ? 'Drawing ' + count.toLocaleString('en-US') + ' points\u2026' : '';
        showNotes();
    }

    function apply(message, blocks) {
        const seq = message.seq;
        try {
            if (message.init) {
                state.iconLimit = message.init.iconLimit;
                if (!state.map)
                    createMap(message.init);
                else
                    setTiles(message.init.tiles);
            }
            // The view first, so that new layers are drawn once, where they end up.
            if (message.view)
                applyView(message.view);
            if (blocks) {
                const markers = message.markers && seq >= latest.markers;
                // The colouring before the markers, so that they are drawn once, in their colours.
                if (message.colour && seq >= latest.colour)
                    applyColour(message.colour, blocks, !markers);
                if (markers)
                    applyMarkers(message.markers, blocks);
                if (message.track && seq >= latest.track)
                    applyTrack(message.track, blocks);
            }
            if (message.highlight)
                applyHighlight(message.highlight);
            if (message.trips)
                ns.applyTrips(message.trips);
            if (message.note !== undefined)
                setReplyNote(message.note);
            if (state.map)
                chooseZoomAnimation();
        } catch (e) {
            console.error('map update failed: ' + e);
        }
        if (seq >= latest.markers && state.drawNote !== '') {
            state.drawNote = '';
            showNotes();
        }
        state.seq = seq;
        afterPaint(function () {
            if (state.seq === seq)
                state.bridge.rendered(JSON.stringify(summary()));
        });
    }

    window.addEventListener('load', function () {
        new QWebChannel(qt.webChannelTransport, function (channel) {
            state.bridge = channel.objects.bridge;
            state.bridge.apply.connect(receive);
            state.bridge.ready();
        });
    });

    Object.assign(ns, { summary });
})(window.brimfoldMap);
