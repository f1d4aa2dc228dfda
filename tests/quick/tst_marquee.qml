import QtQuick
import QtTest
import Glimm

// The Marquee type as a QML author meets it: its defaults, its properties and their
// signals, its steps, and a board that is not shown does not tick.
Item {
    id: scene
    width: 640
    height: 96

    Component {
        id: marqueeComponent
        Marquee {
            width: 320
            height: 64
            sharedRun: false
        }
    }

    SignalSpy {
        id: spy
    }

    TestCase {
        name: "Marquee"
        when: windowShown

        function makeMarquee(properties) {
            return createTemporaryObject(marqueeComponent, scene, properties || {})
        }

        function test_defaults() {
            const marquee = makeMarquee({ sharedRun: true })
            compare(marquee.text, "")
            compare(marquee.running, false)
            compare(marquee.interval, 120)
            compare(marquee.step, 2)
            compare(marquee.loop, true)
            compare(marquee.gap, 0)
            compare(marquee.fromEdge, false)
            compare(marquee.sharedRun, true)
            compare(marquee.direction, Marquee.Auto)
            compare(marquee.cellShape, Marquee.Square)
            verify(Qt.colorEqual(marquee.cellColor, "white"))
            verify(Qt.colorEqual(marquee.groundColor, "#808080"))
        }

        function test_properties_data() {
            return [
                { tag: "text", property: "text", value: "Hello", read: "Hello" },
                { tag: "running", property: "running", value: true, read: true },
                { tag: "interval", property: "interval", value: 250, read: 250 },
                { tag: "interval clamped", property: "interval", value: 1, read: 10 },
                { tag: "step", property: "step", value: 1, read: 1 },
                { tag: "step clamped", property: "step", value: 9, read: 2, unchanged: true },
                { tag: "loop", property: "loop", value: false, read: false },
                { tag: "gap", property: "gap", value: 5, read: 5 },
                { tag: "gap clamped", property: "gap", value: 5000, read: 1000 },
                { tag: "fromEdge", property: "fromEdge", value: true, read: true },
                { tag: "sharedRun", property: "sharedRun", value: true, read: true },
                { tag: "direction", property: "direction", value: Marquee.RightToLeft,
                  read: Marquee.RightToLeft },
                { tag: "cellShape", property: "cellShape", value: Marquee.Dot, read: Marquee.Dot },
            ]
        }

        function test_properties(data) {
            const marquee = makeMarquee()
            spy.clear()
            spy.target = marquee
            spy.signalName = data.property + "Changed"
            marquee[data.property] = data.value
            compare(marquee[data.property], data.read)
            compare(spy.count, data.unchanged ? 0 : 1)
            // The same value again says nothing.
            marquee[data.property] = data.value
            compare(spy.count, data.unchanged ? 0 : 1)
        }

        function test_colours_data() {
            return [
                { tag: "cell", property: "cellColor", value: "#ff8800", read: "#ff8800" },
                // Lit cells are always opaque.
                { tag: "cell made opaque", property: "cellColor", value: "#80ff8800",
                  read: "#ff8800" },
                // The ground keeps its alpha: what lies under the item shows through.
                { tag: "ground", property: "groundColor", value: "#80102030",
                  read: "#80102030" },
            ]
        }

        function test_colours(data) {
            const marquee = makeMarquee()
            spy.clear()
            spy.target = marquee
            spy.signalName = data.property + "Changed"
            marquee[data.property] = data.value
            verify(Qt.colorEqual(marquee[data.property], data.read),
                   String(marquee[data.property]))
            compare(spy.count, 1)
        }

        function test_font() {
            const marquee = makeMarquee()
            spy.clear()
            spy.target = marquee
            spy.signalName = "fontChanged"
            marquee.font.family = "DejaVu Serif"
            compare(marquee.font.family, "DejaVu Serif")
            compare(spy.count, 1)
            marquee.font = Qt.font({ family: "DejaVu Serif" })
            compare(spy.count, 1)
            marquee.font.weight = Font.Light
            compare(marquee.font.weight, Font.Light)
            compare(spy.count, 2)
        }

        function test_copyShownAfterItsLastGlyphLeft() {
            const marquee = makeMarquee({ text: "i", interval: 10000 })
            spy.clear()
            spy.target = marquee
            spy.signalName = "copyShown"
            marquee.restart()
            let steps = 0
            while (spy.count === 0 && steps < 200) {
                marquee.nextStep()
                ++steps
            }
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], "i")
            // The copy came on 32 columns in and crossed the board two columns a step.
            verify(steps > 16, steps)
        }

        function test_aStepThatRefillsStartsTheBoard() {
            const marquee = makeMarquee({ text: "Go", interval: 10000 })
            compare(marquee.running, false)
            marquee.nextStep()
            compare(marquee.running, true)
        }

        function test_aHiddenBoardDoesNotTick() {
            const marquee = makeMarquee({ text: "i", interval: 10, visible: false })
            spy.clear()
            spy.target = marquee
            spy.signalName = "copyShown"
            marquee.running = true
            compare(marquee.running, true)
            // Well past the 20 steps the copy would take to cross a board that is shown.
            wait(500)
            compare(spy.count, 0)
            marquee.visible = true
            spy.wait(5000)
            verify(spy.count > 0)
        }
    }
}
