"""Derives assets/scenes/Online_Game.json from assets/scenes/Offline_Game.json.

The online table has the offline table's layout; it adds a text on the cover (the waiting and
result messages) and the countdown to the next hand under the end-of-hand objects, and runs
GameManagerOnline. Run it from the repository root after changing the offline table's scene:

    python3 scripts/assets/online_scene.py
"""
import json
import os

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
SCENES = os.path.join(ROOT, "assets", "scenes")


def find(node, name):
    if node.get("name") == name:
        return node
    for child in node.get("children", []):
        found = find(child, name)
        if found is not None:
            return found
    return None


def find_anywhere(scene, name):
    for node in scene["objects"]:
        found = find(node, name)
        if found is not None:
            return found
    raise SystemExit("Offline_Game.json has no object " + name)


def main():
    with open(os.path.join(SCENES, "Offline_Game.json"), encoding="utf-8") as source:
        scene = json.load(source)
    find_anywhere(scene, "GameManagerOffline")["name"] = "GameManagerOnline"
    scene["controllerObject"] = "GameManagerOnline"
    cover = find_anywhere(scene, "Cubierta")
    cover.setdefault("children", []).append({
        "name": "Informacion",
        "size": [0, 0],
        "anchorMin": [0, 0],
        "anchorMax": [1, 1],
        "components": [{"type": "Text", "text": "\nEsperando conexión\nde oponente",
                        "fontSize": 64, "color": "#ffd54a", "bold": True}],
    })
    end_hand = find_anywhere(scene, "End_Hand")["children"]
    after = [i for i, child in enumerate(end_hand) if child["name"] == "Texto_Fin_Mano"][0]
    end_hand.insert(after + 1, {
        "name": "Texto_Cuenta",
        "position": [0.0, -790.0, 0],
        "size": [400, 70],
        "components": [{"type": "Text", "text": "5", "fontSize": 48, "color": "#ffffff",
                        "bold": True}],
    })
    with open(os.path.join(SCENES, "Online_Game.json"), "w", encoding="utf-8") as out:
        json.dump(scene, out, ensure_ascii=False, indent=1)
        out.write("\n")


if __name__ == "__main__":
    main()
