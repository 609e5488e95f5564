"""Adds the main menu's notification window to Menu_Main.json and gives the online search's
loading screen a light frame for its dark status text (idempotent).

The window (NotificationWindowManager, which the main menu makes when the scene wakes; its
button calls the menu's ButtonAction, which hands the press on): a dark backdrop "Ventana_Notificacion" over the whole
screen, and on it the panel "Notificacion_Panel" (animator Menu_Main/NotificationPanel, trigger
"WindowIn") with a title, a message, the countdown line and one button. It goes just below the
cover, so the cover still fades over it. Run from the repository root.
"""
import json
import os

SCENE = os.path.join(os.path.dirname(__file__), "..", "..", "assets", "scenes", "Menu_Main.json")


def text(name, y, height, size, colour, value=""):
    return {
        "name": name,
        "position": [0, y, 0],
        "size": [820, height],
        "components": [{"type": "Text", "text": value, "fontSize": size, "color": colour,
                        "bold": True}],
    }


def window():
    return {
        "name": "Ventana_Notificacion",
        "active": False,
        "anchorMin": [0, 0],
        "anchorMax": [1, 1],
        "size": [0, 0],
        "components": [{"type": "Picture", "color": "#000000a6"}],
        "children": [{
            "name": "Notificacion_Panel",
            "size": [900, 840],
            "components": [
                {"type": "Animator", "controller": "Menu_Main/NotificationPanel"},
            ],
            "children": [
                # A solid fill inside the frame's rounded corners, so the menu's buttons do not
                # show through.
                {
                    "name": "Notificacion_Fondo",
                    "anchorMin": [0, 0],
                    "anchorMax": [1, 1],
                    "size": [-48, -48],
                    "components": [{"type": "Picture", "color": "#0b2616",
                                    "raycastTarget": False}],
                },
                {
                    "name": "Notificacion_Marco",
                    "anchorMin": [0, 0],
                    "anchorMax": [1, 1],
                    "size": [0, 0],
                    "components": [{"type": "Picture", "sprite": "table/panel",
                                    "raycastTarget": False}],
                },
                text("Notificacion_Titulo", 320, 110, 52, "#ffd54a", "Torneo"),
                text("Notificacion_Mensaje", 100, 300, 48, "#fff8e6"),
                text("Notificacion_Tiempo", -110, 100, 64, "#ffd54a"),
                {
                    "name": "Notificacion_Boton",
                    "position": [0, -280, 0],
                    "size": [480, 160],
                    "components": [
                        {"type": "Picture", "sprite": "table/button_normal"},
                        {"type": "Button", "pressedSprite": "table/button_pressed",
                         "disabledSprite": "table/button_disabled",
                         "onClick": "ButtonAction"},
                    ],
                    "children": [{
                        "name": "Etiqueta",
                        "anchorMin": [0, 0],
                        "anchorMax": [1, 1],
                        "size": [-40, 0],
                        "position": [0, 6, 0],
                        "components": [{"type": "Text", "text": "ACEPTAR", "fontSize": 46,
                                        "color": "#3b2606", "bold": True}],
                    }],
                },
            ],
        }],
    }


def main():
    with open(SCENE, encoding="utf-8") as handle:
        scene = json.load(handle)
    canvas = scene["objects"][0]
    children = canvas["children"]
    children[:] = [child for child in children if child["name"] != "Ventana_Notificacion"]
    cover = next(i for i, child in enumerate(children) if child.get("tag") == "Finish")
    children.insert(cover, window())
    # The window's controller is made by the main menu when the scene wakes.
    scene["objects"] = [o for o in scene["objects"] if o["name"] != "NotificationWindowManager"]
    loading = next(child for child in children if child["name"] == "Pantalla_Carga")
    loading["components"][0]["color"] = "#061a0ffa"
    for child in loading["children"]:
        if child["name"] == "Carga_Marco":
            child["components"][0]["color"] = "#f3e2b8"
    with open(SCENE, "w", encoding="utf-8") as handle:
        handle.write(json.dumps(scene, indent=1, ensure_ascii=False) + "\n")


if __name__ == "__main__":
    main()
