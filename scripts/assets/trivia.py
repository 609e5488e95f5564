# Writes assets/text/trivia.csv, the trivia's question table: a header, then one row per question
# with its three answers and which one is right. The right answer's place turns A, B, C in order.
# Run from anywhere: python3 scripts/assets/trivia.py
# (question, [right answer, wrong answer, wrong answer])
Q = [
# Truco: cards and ranks
("¿Cuál es la carta más alta del Truco?", ["El ancho de espada (1 de espada)", "El ancho de basto (1 de basto)", "El 7 de espada"]),
("¿Qué carta le sigue en valor al ancho de espada?", ["El ancho de basto", "El 7 de espada", "El 7 de oro"]),
("¿Cuál de estas cartas le gana al 7 de oro?", ["El 7 de espada", "El 3 de copa", "El 2 de basto"]),
("¿Qué carta es más alta: el 7 de oro o un 3?", ["El 7 de oro", "El 3", "Valen lo mismo"]),
("¿Cuál es la carta más baja del Truco?", ["El 4", "El 5", "El 10"]),
("¿Qué le gana a un 2 en el Truco?", ["Un 3", "Un 12", "El ancho de oro"]),
("¿Cómo se llaman el 1 de oro y el 1 de copa?", ["Anchos falsos", "Anchos bravos", "Matas"]),
("¿Qué es más alto en el Truco: un 12 o el ancho de copa?", ["El ancho de copa", "El 12", "Valen lo mismo"]),
("¿Qué carta es más alta: el 7 de copa o el 10 de oro?", ["El 10 de oro", "El 7 de copa", "Valen lo mismo"]),
("¿Qué pasa si en una ronda se juegan dos 3 de distinto palo?", ["Es parda: empatan la ronda", "Gana el 3 de espada", "Gana el que lo jugó primero"]),
("¿Cuántas cartas tiene el mazo con el que se juega al Truco?", ["40", "48", "50"]),
("¿Qué números de la baraja española no se usan en el Truco?", ["El 8 y el 9", "El 10 y el 11", "El 1 y el 2"]),
("¿Cuál de estos no es un palo de la baraja española?", ["Corazón", "Basto", "Copa"]),
("¿Cuántas cartas recibe cada jugador en una mano?", ["3", "4", "5"]),
("¿Cuántas rondas puede tener, como mucho, una mano de Truco?", ["3", "2", "5"]),
("Sin pardas, ¿cuántas rondas hay que ganar para llevarse la mano?", ["2", "1", "3"]),
# Truco: tricks
("Si la primera ronda es parda, ¿quién gana la mano?", ["El que gane la ronda siguiente", "El que es mano, siempre", "Nadie: se reparte de nuevo"]),
("Si las tres rondas son pardas, ¿quién gana la mano?", ["El que es mano", "El que reparte", "Nadie"]),
("Si ganaste la primera ronda y la segunda es parda, ¿qué pasa?", ["Ganaste la mano", "Se juega la tercera", "Gana el que es mano"]),
("¿Qué quiere decir ser mano?", ["Jugar primero en la mano", "Repartir las cartas", "Tener la carta más alta"]),
("¿Qué es irse al mazo?", ["Abandonar la mano", "Pedir cartas nuevas", "Cantar envido"]),
# Truco: truco ladder
("¿Cuántos puntos vale un truco querido?", ["2", "1", "3"]),
("¿Cuántos puntos vale un retruco querido?", ["3", "2", "4"]),
("¿Cuántos puntos vale un vale cuatro querido?", ["4", "3", "5"]),
("Si cantás truco y no te lo quieren, ¿cuántos puntos ganás?", ["1", "2", "Ninguno"]),
("Si cantás retruco y no te lo quieren, ¿cuántos puntos ganás?", ["2", "1", "3"]),
("Si cantás vale cuatro y no te lo quieren, ¿cuántos puntos ganás?", ["3", "4", "2"]),
("¿Qué se canta para subir la apuesta de un truco?", ["Retruco", "Contraflor", "Real envido"]),
("¿Qué se canta después del retruco?", ["Vale cuatro", "Falta envido", "Truco"]),
("¿Qué se dice para aceptar un truco?", ["Quiero", "Paso", "Me voy"]),
# Truco: envido
("¿Cuántos puntos de envido suman el 7 y el 6 del mismo palo?", ["33", "13", "26"]),
("¿Cuántos puntos de envido vale una figura (10, 11 o 12)?", ["0", "10", "1"]),
("¿Cuál es el envido más alto posible?", ["33", "31", "37"]),
("¿Cuántos puntos de envido tenés con el 12 y el 11 de oro?", ["20", "23", "0"]),
("¿Cuántos puntos de envido tenés con el 5 y el 4 de basto?", ["29", "9", "25"]),
("Con tres cartas de palos distintos, ¿cuánto vale tu envido?", ["La carta más alta de las tres (las figuras valen 0)", "20 más la carta más alta", "Siempre 0"]),
("¿Cuántos puntos vale un envido querido, sin otros cantos?", ["2", "1", "3"]),
("¿Cuántos puntos vale un real envido querido, sin otros cantos?", ["3", "2", "4"]),
("Si cantás envido y no te lo quieren, ¿cuántos puntos ganás?", ["1", "2", "Ninguno"]),
("¿En qué ronda se canta el envido?", ["En la primera", "En la segunda", "En cualquiera"]),
("Si los dos tienen los mismos puntos de envido, ¿quién lo gana?", ["El que es mano", "El que cantó primero", "Nadie"]),
# Truco: flor
("¿Qué es tener flor?", ["Tener tres cartas del mismo palo", "Tener dos anchos", "Tener 33 de envido"]),
("¿Cuántos puntos vale una flor cuando solo uno de los dos la tiene?", ["3", "2", "4"]),
("¿Qué se le puede responder a una flor cuando también tenés flor?", ["Contraflor", "Retruco", "Falta envido"]),
("¿A cuántos puntos se juega un partido de Truco?", ["A 15 o a 30", "A 21", "A 100"]),
# Argentina: history
("¿En qué fecha se declaró la Independencia argentina?", ["El 9 de julio de 1816", "El 25 de mayo de 1810", "El 20 de junio de 1820"]),
("¿En qué ciudad se declaró la Independencia argentina?", ["San Miguel de Tucumán", "Buenos Aires", "Córdoba"]),
("¿Qué se recuerda cada 25 de mayo?", ["La Revolución de Mayo de 1810", "La Declaración de la Independencia", "El Día de la Bandera"]),
("¿Quién creó la bandera argentina?", ["Manuel Belgrano", "José de San Martín", "Domingo F. Sarmiento"]),
("¿Qué día se celebra el Día de la Bandera en la Argentina?", ["El 20 de junio", "El 9 de julio", "El 17 de agosto"]),
("¿A quién se llama el Padre de la Patria en la Argentina?", ["José de San Martín", "Manuel Belgrano", "Bernardino Rivadavia"]),
("¿Qué cordillera cruzó San Martín con el Ejército de los Andes?", ["Los Andes", "Las Sierras de Córdoba", "Los Pirineos"]),
("¿Quién escribió la letra del Himno Nacional Argentino?", ["Vicente López y Planes", "Blas Parera", "José Hernández"]),
# Argentina: geography
("¿Cuál es la capital de la Argentina?", ["Buenos Aires", "Córdoba", "Rosario"]),
("¿Cuál es la montaña más alta de la Argentina?", ["El Aconcagua", "El Lanín", "El Fitz Roy"]),
("¿En qué provincia está el cerro Aconcagua?", ["Mendoza", "San Juan", "Neuquén"]),
("¿En qué provincia están las Cataratas del Iguazú?", ["Misiones", "Corrientes", "Entre Ríos"]),
("¿En qué provincia está el glaciar Perito Moreno?", ["Santa Cruz", "Chubut", "Tierra del Fuego"]),
("¿En qué provincia está la ciudad de Ushuaia?", ["Tierra del Fuego", "Santa Cruz", "Río Negro"]),
("¿En qué provincia está San Carlos de Bariloche?", ["Río Negro", "Neuquén", "Chubut"]),
("¿En qué provincia está la Península Valdés?", ["Chubut", "Santa Cruz", "Buenos Aires"]),
("¿Cuántas provincias tiene la Argentina?", ["23", "24", "20"]),
("¿Qué río forma, junto con el Uruguay, el Río de la Plata?", ["El Paraná", "El Salado", "El Colorado"]),
("¿En qué ciudad está el Obelisco de la Avenida 9 de Julio?", ["Buenos Aires", "Córdoba", "Mendoza"]),
# Argentina: culture
("¿Quién escribió el Martín Fierro?", ["José Hernández", "Jorge Luis Borges", "Leopoldo Lugones"]),
("¿Quién escribió Rayuela?", ["Julio Cortázar", "Ernesto Sabato", "Adolfo Bioy Casares"]),
("¿Quién escribió El Aleph?", ["Jorge Luis Borges", "Julio Cortázar", "Manuel Puig"]),
("¿Quién dibujó a Mafalda?", ["Quino", "Fontanarrosa", "Caloi"]),
("¿Con qué instrumento se hizo famoso Astor Piazzolla?", ["El bandoneón", "La guitarra", "El piano"]),
("¿Qué se celebra en la Argentina el 10 de noviembre?", ["El Día de la Tradición", "El Día de la Bandera", "El Día de la Independencia"]),
("¿Qué cantante es conocido como el Zorzal Criollo?", ["Carlos Gardel", "Astor Piazzolla", "Atahualpa Yupanqui"]),
("¿Cómo se llama la infusión que se toma con bombilla?", ["Mate", "Té de tilo", "Cortado"]),
("¿Cuántas Copas del Mundo de fútbol ganó la selección argentina de mayores?", ["3", "2", "4"]),
("¿En qué ciudad nació Lionel Messi?", ["Rosario", "Buenos Aires", "Córdoba"]),
("¿Cómo se llama el estadio de Boca Juniors?", ["La Bombonera", "El Monumental", "El Cilindro"]),
("¿Cuál de estos es un baile típico del Río de la Plata?", ["El tango", "La salsa", "El flamenco"]),
("¿Qué comida se asocia con el 25 de mayo en muchas casas argentinas?", ["El locro", "La paella", "El sushi"]),
]
import csv, io, os
out = io.StringIO()
w = csv.writer(out, lineterminator="\n")
w.writerow(["trivia", "a0", "a1", "a2", "correct"])
for k, (q, (right, w1, w2)) in enumerate(Q):
    pos = k % 3
    answers = [w1, w2]
    answers.insert(pos, right)
    w.writerow([q] + answers + [str(pos)])
open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "assets", "text", "trivia.csv"), "w", encoding="utf-8").write(out.getvalue())
