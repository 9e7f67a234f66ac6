(define (domain transport)
  (:requirements :strips :typing :disjunctive-preconditions :existential-preconditions
                 :negative-preconditions :derived-predicates)
  (:types place vehicle - object)
  (:constants depot - place)
  (:predicates (at ?v - vehicle ?p - place) (link ?x ?y - place) (visited ?p - place)
               (fuel ?v - vehicle) (stocked ?v - vehicle))
  (:derived (stocked ?v - vehicle) (and (fuel ?v) (at ?v depot)))
  (:action move
    :parameters (?v - vehicle ?x ?y - place)
    :precondition (and (at ?v ?x) (or (link ?x ?y) (link ?y ?x)))
    :effect (and (not (at ?v ?x)) (at ?v ?y) (visited ?y)))
  (:action refuel
    :parameters (?v - vehicle)
    :precondition (and (exists (?p - place) (and (at ?v ?p) (visited ?p))) (not (fuel ?v)))
    :effect (fuel ?v)))
