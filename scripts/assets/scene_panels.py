"""Adds the "are you sure" panels and the conversation panel's header to the scenes (idempotent).

The table's Panel_Abandonar asks before the in-game SALIR leaves the match; the score keeper's
Panel_Reiniciar asks before "Reiniciar" clears both counters. Run from the repository root, then
run online_scene.py so the online table gets the same panel.
"""
import json
import os

SCENES = os.path.join(os.path.dirname(__file__), "..", "..", "assets", "scenes")


def button(name, label, on_click, x):
    return {
        "name": name,
        "position": [x, -90, 0],
        "size": [300, 120],
        "components": [
            {"type": "Picture", "raycastTarget": True, "sprite": "table/button_normal"},
            {"type": "Button", "pressedSprite": "table/button_pressed",
             "disabledSprite": "table/button_disabled", "onClick": on_click},
        ],
        "children": [{
            "name": "Etiqueta",
            "size": [0, 0],
            "anchorMin": [0, 0],
            "anchorMax": [1, 1],
            "components": [{"type": "Text", "text": label, "fontSize": 44,
                            "color": "#3b2606", "bold": True}],
        }],
    }


def panel(name, question, yes, no):
    return {
        "name": name,
        "active": False,
        "size": [0, 0],
        "anchorMin": [0, 0],
        "anchorMax": [1, 1],
        # The shade takes every press outside the box: nothing under it reacts.
        "components": [{"type": "Picture", "raycastTarget": True, "color": "#000000b3"}],
        "children": [{
            "name": "Caja",
            "size": [860, 420],
            "components": [{"type": "Picture", "raycastTarget": True, "color": "#0b2416"}],
            "children": [
                {
                    "name": "Pregunta",
                    "position": [0, 90, 0],
                    "size": [780, 110],
                    "components": [{"type": "Text", "text": question, "fontSize": 52,
                                    "color": "#ffd54a", "bold": True}],
                },
                button(name + "_Si", "SÍ", yes, -190),
                button(name + "_No", "NO", no, 190),
            ],
        }],
    }


def find(node, name):
    if isinstance(node, dict):
        if node.get("name") == name:
            return node
        for value in node.values():
            found = find(value, name)
            if found is not None:
                return found
    elif isinstance(node, list):
        for value in node:
            found = find(value, name)
            if found is not None:
                return found
    return None


def add(scene_file, parent_name, new_panel, on_click_owner, on_click, before=None):
    path = os.path.join(SCENES, scene_file)
    with open(path, encoding="utf-8") as source:
        scene = json.load(source)
    parent = find(scene, parent_name)
    parent["children"] = [c for c in parent["children"] if c.get("name") != new_panel["name"]]
    names = [c.get("name") for c in parent["children"]]
    parent["children"].insert(names.index(before) if before in names else len(names), new_panel)
    owner = find(scene, on_click_owner)
    for component in owner["components"]:
        if component["type"] == "Button":
            component["onClick"] = on_click
    with open(path, "w", encoding="utf-8") as out:
        out.write(json.dumps(scene, indent=1, ensure_ascii=False) + "\n")


add("Offline_Game.json", "UI",
    panel("Panel_Abandonar", "¿Abandonar la partida?", "ConfirmExitGame", "CancelExitGame"),
    "Quit_Button", "AskExitGame")
# In front of the winner's ribbon, behind the screen's cover.
add("Score_Board.json", "Canvas",
    panel("Panel_Reiniciar", "¿Reiniciar el tanteador?", "ConfirmRestart", "CancelRestart"),
    "Boton_Reiniciar", "AskRestart", before="Cubierta")


def add_conversation_header(scene_file):
    """The conversation panel's title and its close button (shown with the panel).

    They sit beside Panel_Messages, not inside it: the speech bubbles are its texts in order.
    """
    path = os.path.join(SCENES, scene_file)
    with open(path, encoding="utf-8") as source:
        scene = json.load(source)
    messages = find(scene, "Panel_Messages")
    for holder in (messages, find(scene, "Canvas")):
        holder["children"] = [c for c in holder["children"]
                              if c.get("name") not in ("Charla_Titulo", "Boton_Cerrar_Charla")]
    canvas = find(scene, "Canvas")
    names = [c.get("name") for c in canvas["children"]]
    title = {
        "name": "Charla_Titulo",
        "active": False,
        "position": [-70, 352, 0],
        "size": [640, 60],
        "components": [{"type": "Text", "text": "Charla de la mano", "fontSize": 36,
                        "color": "#ffd54a", "bold": True}],
    }
    close = button("Boton_Cerrar_Charla", "CERRAR", "ShowMessagePanel", 0)
    close["active"] = False
    close["position"] = [385, 352, 0]
    close["size"] = [170, 66]
    close["children"][0]["components"][0]["fontSize"] = 24
    at = names.index("Panel_Messages") + 1
    canvas["children"][at:at] = [title, close]
    with open(path, "w", encoding="utf-8") as out:
        out.write(json.dumps(scene, indent=1, ensure_ascii=False) + "\n")


add_conversation_header("Offline_Game.json")
